// Test support for face detection: weight files encoded on the engine's schema without the engine, small
// network definitions, the built-in topology's parameter shapes and model directories written to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tova_test_support.h"

namespace tovatest {

// One parameter blob: its shape and values (zeros when none are given).
struct BlobData {
    int num = 1;
    int channels = 1;
    int height = 1;
    int width = 1;
    std::vector<float> values;

    std::size_t count() const { return std::size_t(num) * std::size_t(channels) * std::size_t(height) * std::size_t(width); }
    float& at(int n, int c, int h, int w) {
        if (values.empty()) {
            values.assign(count(), 0.0f);
        }
        return values[((std::size_t(n) * std::size_t(channels) + std::size_t(c)) * std::size_t(height) + std::size_t(h)) *
                          std::size_t(width) +
                      std::size_t(w)];
    }
};

struct LayerWeights {
    std::string name;
    std::vector<BlobData> blobs;
};

// Convolution weights and bias of zero.
inline LayerWeights convLayer(const std::string& name, int outputs, int channels, int kernel) {
    return {name, {BlobData{outputs, channels, kernel, kernel, {}}, BlobData{1, 1, 1, outputs, {}}}};
}
// Inner-product weights and bias of zero.
inline LayerWeights fcLayer(const std::string& name, int outputs, int inputs) {
    return {name, {BlobData{1, 1, outputs, inputs, {}}, BlobData{1, 1, 1, outputs, {}}}};
}

// A binary weight file: the network record with the layers' names and blobs, in protocol-buffer wire form.
inline std::string encodeWeights(const std::vector<LayerWeights>& layers) {
    auto varint = [](std::string& out, std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(char(v | 0x80));
            v >>= 7;
        }
        out.push_back(char(v));
    };
    auto lengthDelimited = [&](std::string& out, int field, const std::string& payload) {
        varint(out, std::uint64_t(field) << 3 | 2);
        varint(out, payload.size());
        out += payload;
    };
    std::string net;
    for (const LayerWeights& layer : layers) {
        std::string l;
        lengthDelimited(l, 4, layer.name);
        for (const BlobData& b : layer.blobs) {
            std::string blob;
            const int dims[4] = {b.num, b.channels, b.height, b.width};
            for (int f = 0; f < 4; ++f) {
                varint(blob, std::uint64_t(f + 1) << 3);
                varint(blob, std::uint64_t(dims[f]));
            }
            std::vector<float> values = b.values;
            values.resize(b.count(), 0.0f);
            lengthDelimited(blob, 5, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
            lengthDelimited(l, 6, blob);
        }
        lengthDelimited(net, 2, l);
    }
    return net;
}

inline std::string writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path.string();
}

inline std::string inputHeader(const std::string& name, int height, int width) {
    return "name: \"" + name + "\"\ninput: \"data\"\ninput_dim: 1\ninput_dim: 3\ninput_dim: " + std::to_string(height) +
           "\ninput_dim: " + std::to_string(width) + "\n";
}

inline std::string convText(const std::string& name, const std::string& bottom, int outputs, int kernel, int stride,
                            int group = 1) {
    return "layers { name: \"" + name + "\" type: CONVOLUTION bottom: \"" + bottom + "\" top: \"" + name +
           "\" convolution_param { num_output: " + std::to_string(outputs) + " kernel_size: " + std::to_string(kernel) +
           " stride: " + std::to_string(stride) + " group: " + std::to_string(group) + " } }\n";
}

inline std::string fcText(const std::string& name, const std::string& bottom, int outputs) {
    return "layers { name: \"" + name + "\" type: INNER_PRODUCT bottom: \"" + bottom + "\" top: \"" + name +
           "\" inner_product_param { num_output: " + std::to_string(outputs) + " } }\n";
}

inline std::string softmaxText(const std::string& bottom) {
    return "layers { name: \"probs\" type: SOFTMAX bottom: \"" + bottom + "\" top: \"probs\" }\n";
}

// A scanning stage: one convolution of kernel and stride `cell` into two classes, then the softmax. With
// zero weights every cell scores 0.5.
inline std::string scanDefinition(int side, int cell, int group = 1) {
    return inputHeader("scan", side, side) + convText("conv", "data", group == 1 ? 2 : 6, cell, cell, group) +
           softmaxText("conv");
}
inline std::string scanWeights(int cell, float faceBias = 0.0f, int group = 1) {
    LayerWeights conv = convLayer("conv", group == 1 ? 2 : 6, 3 / group, cell);
    conv.blobs[1].at(0, 0, 0, 1) = faceBias;
    return encodeWeights({conv});
}

// A rescoring stage on side x side crops: one inner product into `classes`, then the softmax.
inline std::string fcDefinition(int side, int classes) {
    return inputHeader("fc", side, side) + fcText("fc", "data", classes) + softmaxText("fc");
}
inline std::string fcWeights(int side, int classes, const std::vector<float>& bias) {
    LayerWeights fc = fcLayer("fc", classes, 3 * side * side);
    fc.blobs[1].values = bias;
    return encodeWeights({fc});
}

inline std::string numbers(const std::vector<float>& values) {
    std::string text;
    for (float v : values) {
        text += std::to_string(v) + " ";
    }
    return text;
}

// The built-in calibration patterns as the patterns file holds them.
inline std::string builtInPatternsText() {
    const int dx[19] = {0, -4, -4, 0, 4, 4, -4, 0, 4, 1, -1, -3, -3, 1, 5, 5, -3, 1, 5};
    const int dy[19] = {0, -4, 0, -4, 0, -4, 4, 4, 4, 1, -1, -3, 1, -3, 1, -3, 5, 5, 5};
    std::string text;
    for (int n = 0; n < 19; ++n) {
        text += std::to_string(dx[n]) + " " + std::to_string(dy[n]) + " " + (n < 9 ? "1" : n == 10 ? "1.0833333333333333" : "0.9166666666666666") + "\n";
    }
    return text;
}

// A model directory: a scanning first stage "cascades/a" (64 x 64, cells of 6), a pass-through later stage
// "cascades/b" on 8 x 8 crops, and the calibration stage (24 x 24, 19 classes, class 0 wins).
struct ModelDir {
    TempDir temp;
    std::string base() const { return temp.dir() + "/"; }
    std::string file(const std::string& relative) const { return (temp.path / relative).string(); }

    void writeFirstStage(const std::string& name) const {
        writeFile(temp.path / name / "prototxt-full", scanDefinition(64, 6));
        writeFile(temp.path / name / "proto-full", scanWeights(6));
    }
    void writeLaterStage(const std::string& name, int meanValues = 3 * 8 * 8) const {
        writeFile(temp.path / name / "prototxt-deploy", fcDefinition(8, 2));
        writeFile(temp.path / name / "proto", fcWeights(8, 2, {0.0f, 12.0f}));
        writeFile(temp.path / name / "mean", numbers(std::vector<float>(std::size_t(meanValues), 0.0f)));
    }
    void writeCalibration(const std::string& patterns = builtInPatternsText()) const {
        const std::string dir = "cascades/x32Net-x32-3Scales-200";
        std::vector<float> bias(19, 0.0f);
        bias[0] = 10.0f;
        writeFile(temp.path / dir / "prototxt-deploy", fcDefinition(24, 19));
        writeFile(temp.path / dir / "proto", fcWeights(24, 19, bias));
        writeFile(temp.path / dir / "mean", numbers(std::vector<float>(3 * 24 * 24, 0.0f)));
        writeFile(temp.path / dir / "offsets-scales", patterns);
    }
    std::string writeList(const std::string& name, const std::string& text) const {
        writeFile(temp.path / name, text);
        return name;
    }
    // First stage, one later stage, calibration, and the list "list.txt" naming both stages.
    void writeComplete() const {
        writeFirstStage("cascades/a");
        writeLaterStage("cascades/b");
        writeCalibration();
        writeList("list.txt", "# stages\ncascades/a 0.4\ncascades/b 0.8\n");
    }
};

}  // namespace tovatest
