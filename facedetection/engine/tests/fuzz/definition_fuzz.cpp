// Fuzz target: a network definition text, optionally followed by a NUL and a binary weight
// record, built and run through every call the detector makes. Every failure must be an
// EngineError; sizes are capped so that a run stays small.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/caffe.pb.h"
#include "engine/common.h"
#include "engine/io.h"
#include "engine/net.h"

namespace {

// Cuts the input at its first NUL into definition text and weight bytes, parses the text, drops
// definitions that Small finds too large, and takes the net through loading, forward passes and a
// reshape. Try absorbs EngineError around single steps, so a refused step does not stop the later
// ones, while any other exception escapes and ends the run as a finding.
bool Small(const caffe::NetParameter& p) {
  long long values = 1;
  for (int d : p.input_dim()) {
    if (d > 256) return false;
    // A dimension of zero or less counts as 1, so it cannot hide large ones by making the product
    // zero.
    values *= d > 0 ? d : 1;
  }
  // An input of 1 x 3 x 128 x 128 has 49152 values and passes the limit of 65536; 1 x 3 x 256 x
  // 256 has 196608 and is refused.
  if (values > (1 << 16) || p.layers_size() > 64) return false;
  for (const caffe::LayerParameter& l : p.layers()) {
    if (l.convolution_param().num_output() > 64 || l.convolution_param().kernel_size() > 16 ||
        l.inner_product_param().num_output() > 1024 || l.lrn_param().local_size() > 31 ||
        l.pooling_param().kernel_size() > 64 || l.top_size() > 8 || l.bottom_size() > 8) {
      return false;
    }
    if (l.type() == caffe::LayerParameter::IMAGE_DATA) {
      const auto& d = l.image_data_param();
      if (d.batch_size() > 4 || d.new_height() > 32 || d.new_width() > 32 || d.has_mean_file()) {
        return false;
      }
    }
  }
  return true;
}

template <typename Fn>
void Try(Fn&& fn) {
  try {
    fn();
  } catch (const caffe::EngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  // Without a NUL, split is npos and the whole input is text.
  const std::string text = input.substr(0, split);
  caffe::NetParameter param;
  try {
    caffe::ReadNetParamsFromTextOrDie(text, &param);
  } catch (const caffe::EngineError&) {
    return 0;
  }
  if (!Small(param)) return 0;
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  Try([&] {
    caffe::Net<float> net(param);
    if (split != std::string::npos) {
      caffe::NetParameter weights;
      // Bytes that do not parse are skipped, and the net runs with the weights it was built with.
      if (weights.ParseFromString(input.substr(split + 1))) {
        Try([&] { net.CopyTrainedLayersFrom(weights); });
      }
    }
    Try([&] { net.Forward(); });
    if (net.num_inputs() > 0) {
      Try([&] {
        // Half plus one stays at least 1 even for a declared size of 0 or 1; 12 becomes 7.
        net.AlterInputShape(net.declaredInputWidth() / 2 + 1, net.declaredInputHeight() / 2 + 1);
        net.Forward();
      });
    }
    Try([&] { net.FirstRun(); });
    Try([&] { net.FF(); });
    (void)net.blob_by_name("probs");
  });
  return 0;
}
