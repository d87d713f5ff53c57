// The landmark model's matrices and the reader of its file, with byte fixtures for malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/fixed_order.h"
#include "sdm_model.h"
#include "tova.h"
#include "tova_test_support.h"

using namespace tovatest;

namespace {

// Values run on from `first` along each row, so makeMatrix(2, 2) has the rows 1 2 and 3 4. Every
// position differs from the others, and a swapped or shifted value shows up in a comparison.
sdm::matrix makeMatrix(int rows, int cols, float first = 1.0f) {
    sdm::matrix m(rows, cols);
    for (std::int64_t i = 0; i < m.size(); ++i) {
        m.data()[i] = first + float(i);
    }
    return m;
}

// An ASSERT here leaves only this helper, not the test that called it. The shapes and validity are
// compared first because the loop relies on them to index both matrices.
void expectSame(const sdm::matrix& a, const sdm::matrix& b) {
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.cols(), b.cols());
    ASSERT_EQ(a.isValid(), b.isValid());
    // An invalid matrix may still report rows or columns, so the values are read only when
    // isValid() holds.
    for (std::int64_t i = 0; i < a.size() && a.isValid(); ++i) {
        EXPECT_EQ(a.data()[i], b.data()[i]);
    }
}

TEST(SdmMatrix, BinaryRoundTripReproducesTheMatrix) {
    // A matrix with no rows but five columns is made by reading a bare header. It keeps its shape
    // although it holds no values and counts as invalid, and the round trip below must preserve
    // that shape as well.
    sdm::matrix zeroRows;
    {
        std::istringstream in(Bytes().i64(0).i64(5).data);
        ASSERT_TRUE(zeroRows.readBinary(in, 0));
    }
    EXPECT_EQ(zeroRows.rows(), 0);
    EXPECT_EQ(zeroRows.cols(), 5);
    EXPECT_FALSE(zeroRows.isValid());

    std::vector<sdm::matrix> originals;
    originals.push_back(std::move(zeroRows));
    originals.push_back(makeMatrix(3, 4, -2.5f));
    originals.emplace_back();
    for (const sdm::matrix& original : originals) {
        std::stringstream s;
        ASSERT_TRUE(original.writeBinary(s));
        // The target starts with a value of its own, so a read that left old shape or data behind
        // would fail the comparison, above all for the two originals without values.
        sdm::matrix copy = makeMatrix(1, 1, 99.0f);
        // The largest 64-bit limit cannot be what refuses a record, which leaves only the record
        // itself to decide.
        ASSERT_TRUE(copy.readBinary(s, ~std::uint64_t{0}));
        expectSame(copy, original);
    }
}

TEST(SdmMatrix, LimitRefusesLargerRecords) {
    const std::string record = [] {
        Bytes b;
        b.i64(3).i64(8);
        for (int i = 0; i < 24; ++i) b.f32(float(i));
        return b.data;
    }();
    sdm::matrix m = makeMatrix(1, 1, 9.0f);
    std::istringstream refused(record);
    // The 24 floats take 96 bytes and the two 64-bit sizes 16 more, 112 in all. A limit of 100 is
    // refused and 104 is enough, so the limit is compared neither with the values alone nor with
    // the whole record.
    EXPECT_FALSE(m.readBinary(refused, 100));
    expectSame(m, makeMatrix(1, 1, 9.0f));
    // A second stream is needed because the refused read may already have consumed part of the
    // first.
    std::istringstream accepted(record);
    EXPECT_TRUE(m.readBinary(accepted, 104));
    expectSame(m, makeMatrix(3, 8, 0.0f));
}

TEST(SdmMatrix, MalformedRecordsAreRefusedAndLeaveTheMatrix) {
    // The largest size that fits 32 bits. Its square, about 4.6e18, still fits a signed 64-bit
    // count, but at four bytes a value the byte size does not.
    const std::int64_t big = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Some records look plausible to a careless check. With -2 rows and -3 columns the product is
    // 6 and six floats follow, so each size needs its own sign check. The row count 2^32 + 1
    // becomes 1 when cut to 32 bits, which would match the single float after it.
    const Case cases[] = {
        {"header cut short", Bytes().i64(2).i32(3).data},
        {"values cut short", Bytes().i64(2).i64(3).f32(1).f32(2).data},
        {"negative rows", Bytes().i64(-2).i64(3).data},
        {"negative rows and cols", Bytes().i64(-2).i64(-3).floats(std::vector<float>(6)).data},
        {"rows beyond 32 bits", Bytes().i64((std::int64_t{1} << 32) + 1).i64(1).f32(1).data},
        {"product beyond memory", Bytes().i64(big).i64(big).data},
        {"more values than the stream holds", Bytes().i64(big).i64(4).f32(1).data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each record must be refused at both ends of the limit's range; at the upper end the
        // limit itself can no longer be the reason.
        for (const std::uint64_t limit : {std::uint64_t{0}, ~std::uint64_t{0}}) {
            // The target is rebuilt for each attempt with the values 5 to 8, so any partial write
            // by a failed read is caught by the comparison after it.
            sdm::matrix m = makeMatrix(2, 2, 5.0f);
            std::istringstream in(c.bytes);
            EXPECT_FALSE(m.readBinary(in, limit));
            expectSame(m, makeMatrix(2, 2, 5.0f));
        }
    }
}

TEST(SdmMatrix, TextFormAndSkippingARecord) {
    std::ostringstream text;
    makeMatrix(2, 2).writeText(text);
    // Each value is followed by a space, the last of a row too, and each row ends with a newline.
    // A matrix without values prints its size line alone.
    EXPECT_EQ(text.str(), "[2,2]\n1 2 \n3 4 \n");
    std::ostringstream empty;
    sdm::matrix().writeText(empty);
    EXPECT_EQ(empty.str(), "[0,0]\n");

    sdm::pca_map map;
    map.mean = makeMatrix(1, 2);
    map.projection = makeMatrix(2, 1, 7.0f);
    std::ostringstream mapText;
    map.writeText(mapText);
    EXPECT_EQ(mapText.str(), "[mean] [1,2]\n1 2 \n[projection] [2,1]\n7 \n8 \n");

    Bytes b;
    // The number after the 2 x 3 record is a marker. skipRecord has to pass exactly 16 header
    // bytes and 24 value bytes for the next read to return 4242.
    b.i64(2).i64(3).floats(std::vector<float>(6, 1.0f)).i32(4242);
    std::istringstream in(b.data);
    sdm::matrix().skipRecord(in);
    // Starting from zero makes a failed read differ from the marker.
    std::int32_t next = 0;
    in.read(reinterpret_cast<char*>(&next), sizeof next);
    EXPECT_EQ(next, 4242);
}

TEST(SdmMatrix, MapReadFailsWhenEitherMatrixFails) {
    Bytes b;
    // The mean is complete, so the first read succeeds and the failure has to come from the second
    // matrix and reach the result of the whole map.
    b.i64(1).i64(2).f32(1).f32(2).i64(2).i64(1).f32(3);  // projection one value short
    sdm::pca_map map;
    std::istringstream in(b.data);
    EXPECT_FALSE(map.readBinary(in, 0));
}

TEST(SdmMatrix, ProjectionIsCentredFeaturesTimesTheMatrix) {
    sdm::pca_map map;
    map.mean = makeMatrix(1, 3, 0.5f);        // 0.5 1.5 2.5
    map.projection = makeMatrix(3, 2, 1.0f);  // rows 1 2 / 3 4 / 5 6
    const float features[3] = {1.5f, 2.5f, 4.5f};  // centred: 1 1 2
    float out[2] = {};
    // The centred row 1 1 2 times the first column 1 3 5 gives 1 + 3 + 10 = 14, and times the
    // second column 2 4 6 gives 2 + 4 + 12 = 18. Swapped rows and columns would give other sums.
    map.project(features, out);
    EXPECT_FLOAT_EQ(out[0], 1 + 3 + 10);
    EXPECT_FLOAT_EQ(out[1], 2 + 4 + 12);
}

// The projection's order written out: each output sums d in blocks (SumBlock); within a block an output
// of the rows in whole groups of four takes its even and odd terms in two chains of fused multiply-adds
// from zero and adds them, an output of a row left over takes one chain; each block's sum is added to the
// output, from zero. Columns [first, last) of `out` are written.
void fixedOrderProjection(const std::vector<float>& a, int rows, int d, const sdm::matrix& b, int first, int last,
                          std::vector<float>& out) {
    // Rounds down to whole groups of four: of 9 rows the first 8 are grouped and row 8 is left
    // over; with 3 rows none is grouped.
    const int groupRows = rows / 4 * 4;
    for (int r = 0; r < rows; ++r) {
        for (int j = first; j < last; ++j) {
            float sum = 0.0f;
            // `length` is set at the top of the body, so the increment advances by the block just
            // summed. The last block may be shorter than the others.
            for (int begin = 0, length = 0; begin < d; begin += length) {
                length = tova_test::SumBlock(d - begin);
                const int step = r < groupRows ? 2 : 1;
                float even = 0.0f, odd = 0.0f;
                for (int k = begin; k < begin + length; k += step) {
                    // std::fma rounds once per term. A separate multiplication and addition would
                    // round twice and could differ in the last bit, which the bitwise comparison
                    // would report.
                    even = std::fma(a[std::size_t(r) * d + k], b.at(k, j), even);
                    // In a block of odd length the last even term has no partner, and reading k +
                    // 1 would take a term of the next block or run past the row.
                    if (step == 2 && k + 1 < begin + length) {
                        odd = std::fma(a[std::size_t(r) * d + k + 1], b.at(k + 1, j), odd);
                    }
                }
                // The chains restart from zero in each block, and only their total joins `sum`.
                // Carrying them on through all of d would add the same terms in another order and
                // round differently.
                sum = sum + (step == 2 ? even + odd : even);
            }
            out[std::size_t(r) * b.cols() + j] = sum;
        }
    }
}

// Shapes whose inner size and columns are multiples of 8 (the model's among them) follow the fixed order
// bit for bit, for the whole output and for column ranges, whichever kernel runs it and whether the
// projection is packed. Other shapes go to the matrix library, whose order follows its kernel: the same
// product within the bound of any float sum of d terms.
TEST(SdmMatrix, ProductFollowsItsFixedOrder) {
    struct Case {
        int rows, d, n, first, last;
    };
    // The row counts cover whole groups (4, 8), groups with rows left over (5, 6, 9) and fewer
    // than four rows (1, 2, 3). The shape 8704 x 136 is that of 68 points: 68 * 128 inputs and 68
    // * 2 outputs. The shapes 3 x 100 x 10 and 6 x 72 x 12 miss the multiples of 8.
    const Case cases[] = {
        {9, 8704, 136, 0, 136}, {9, 8704, 136, 64, 128}, {9, 8704, 136, 128, 136}, {1, 1280, 16, 0, 16},
        {4, 640, 8, 0, 8},      {5, 384, 24, 8, 24},     {2, 256, 8, 0, 8},        {3, 100, 10, 0, 10},
        {8, 136, 40, 0, 40},    {5, 648, 16, 0, 16},     {6, 72, 12, 4, 12},
    };
    // One generator with a fixed seed serves all cases, so the data differs from case to case but
    // repeats from run to run.
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (const bool packed : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.d << " x " << c.n << " [" << c.first << ", " << c.last
                                        << ")" << (packed ? " packed" : ""));
        const bool fixed = c.d % 8 == 0 && c.n % 8 == 0 && c.first % 8 == 0 && c.last % 8 == 0;
        // The choice of kernel is expected to follow from the inner size and the columns alone;
        // neither the row count nor the column range enters the right-hand side.
        EXPECT_EQ(sdm::pca_map::ownKernelFor(c.rows, c.d, c.n), c.d % 8 == 0 && c.n % 8 == 0);
        sdm::pca_map map;
        // Only the shape of the mean is given. The input is already centred, and the expected
        // result is computed without a mean.
        map.mean = sdm::matrix(1, c.d);
        map.projection = sdm::matrix(c.d, c.n);
        for (std::int64_t i = 0; i < map.projection.size(); ++i) map.projection.data()[i] = noise(rng) * 0.01f;
        std::vector<float> centred(std::size_t(c.rows) * std::size_t(c.d));
        for (float& v : centred) v = noise(rng);
        // Packing comes after the projection is filled, and the expected values are read from the
        // same matrix afterwards, so packing must leave its plain values readable.
        if (packed) {
            map.pack();
        }
        // Both buffers start at -1. Columns outside [first, last) must keep that value, which the
        // comparison of the whole buffer checks as well.
        std::vector<float> expected(std::size_t(c.rows) * std::size_t(c.n), -1.0f), out(expected);
        fixedOrderProjection(centred, c.rows, c.d, map.projection, c.first, c.last, expected);
        map.projectCentred(centred.data(), c.rows, c.first, c.last, out.data());
        if (fixed) {
            // Comparing bytes is stricter than comparing floats: it also tells 0 from -0.
            EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), out.size() * sizeof(float)));
            continue;
        }
        for (int r = 0; r < c.rows; ++r) {
            for (int j = 0; j < c.n; ++j) {
                const std::size_t at = std::size_t(r) * c.n + j;
                if (j < c.first || j >= c.last) {
                    EXPECT_EQ(out[at], -1.0f) << "row " << r << ", column " << j;
                    continue;
                }
                // The tolerance grows with the sum of the absolute products, not with the result.
                // Large terms of opposite sign can cancel to a small result while their rounding
                // errors remain.
                double magnitude = 0.0;
                for (int k = 0; k < c.d; ++k) {
                    magnitude += std::fabs(double(centred[std::size_t(r) * c.d + k]) * map.projection.at(k, j));
                }
                EXPECT_LE(std::fabs(double(out[at]) - expected[at]), tova_test::SumBound(c.d, magnitude))
                    << "row " << r << ", column " << j;
            }
        }
    }
}

// The plain kernel is what every processor without AVX2 and FMA runs; the ctest entry that sets the
// switch runs the product and descent tests on it.
TEST(SdmMatrix, PortableArithmeticSwitchChoosesThePlainKernel) {
    const char* portable = std::getenv("TOVA_PORTABLE_ARITHMETIC");
    __builtin_cpu_init();
    const bool vectors = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // An unset variable or the text "0" leaves the processor's features to decide; other text
    // selects the plain kernel even where both features are present.
    EXPECT_EQ(sdm::pca_map::vectorKernel(), vectors && (portable == nullptr || std::string(portable) == "0"));
    // The switch changes the arithmetic, not the routing: the model's shape stays with the own
    // kernel in either setting.
    EXPECT_TRUE(sdm::pca_map::ownKernelFor(9, 8704, 136));
}

// A consistent model of one landmark: maps are 1 x 128 and 128 x 2.
RawModel onePointModel() {
    RawModel m;
    m.aux = {RawMatrix::filled(2, 3, 0.25f)};
    // Each matrix is filled with its own index, as the maps' means are below, so a reader that
    // mixes up the order is noticed.
    for (int j = 0; j < 4; ++j) m.biases.push_back(RawMatrix::filled(1, 2, float(j)));
    m.meanShape = {0.25f, 0.75f};
    m.auxShape = {1.0f, 2.0f, 3.0f};
    for (int j = 0; j < 4; ++j) {
        m.maps.push_back({RawMatrix::filled(1, 128, float(j)), RawMatrix::filled(128, 2, 0.5f)});
    }
    // The scales, levels and face size differ from the defaults of a fresh SdmModel, so a setting
    // that was never read cannot pass for one that was.
    m.scales = {2, 1, 1, 0};
    m.reserved = 9;
    m.levelsPerOctave = 4;
    m.faceSize = 120;
    return m;
}

bool readBytes(const std::string& bytes, tovalib::SdmModel& model) {
    std::istringstream in(bytes);
    return tovalib::readSdmModel(in, model);
}

TEST(SdmModelReader, ReadsEverySectionInOrder) {
    const tovalib::SdmModel fresh;
    EXPECT_EQ(fresh.iterationScales, (std::vector<std::int32_t>{2, 2, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fresh.levelsPerOctave, 3);
    EXPECT_EQ(fresh.faceSize, 100);

    tovalib::SdmModel model;
    ASSERT_TRUE(readBytes(onePointModel().bytes() + "trailing bytes are ignored", model));
    EXPECT_EQ(model.auxMatrices.size(), 1u);
    EXPECT_EQ(model.auxMatrices[0].rows(), 2);
    ASSERT_EQ(model.biases.size(), 4u);
    EXPECT_EQ(model.biases[3].data()[1], 3.0f);
    EXPECT_EQ(model.meanShape, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(model.auxShape, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    ASSERT_EQ(model.maps.size(), 4u);
    EXPECT_EQ(model.maps[2].mean.data()[127], 2.0f);
    EXPECT_EQ(model.maps[2].projection.rows(), 128);
    EXPECT_EQ(model.iterationScales, (std::vector<std::int32_t>{2, 1, 1, 0}));
    // The file has another number, 12345, just before this one. Getting 9 shows that the reader
    // steps over it.
    EXPECT_EQ(model.reservedSetting, 9);
    EXPECT_EQ(model.levelsPerOctave, 4);
    EXPECT_EQ(model.faceSize, 120);

    // The file's counts 0, 0, 2, 0, 4, 4: no biases, four maps, four levels.
    RawModel bare = onePointModel();
    bare.aux.clear();
    bare.biases.clear();
    bare.auxShape.clear();
    tovalib::SdmModel noBiases;
    ASSERT_TRUE(readBytes(bare.bytes(), noBiases));
    EXPECT_TRUE(noBiases.biases.empty());
    EXPECT_EQ(noBiases.maps.size(), 4u);
    // Without auxiliary matrices and biases the model still loads, but reports that no biases are
    // applied.
    EXPECT_FALSE(noBiases.biasesApplied());
}

TEST(SdmModelReader, EveryTruncatedFileIsRefused) {
    const std::string whole = onePointModel().bytes();
    // Tries each proper prefix of the 6484 bytes, also those that end exactly between two
    // sections, where what has been read so far is well formed.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        tovalib::SdmModel model;
        ASSERT_FALSE(readBytes(whole.substr(0, length), model)) << "length " << length;
    }
}

TEST(SdmModelReader, BadCountsSizesAndInconsistentModelsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each call changes a fresh copy of the valid model, so one change alone causes the refusal.
    const auto with = [](auto change) {
        RawModel m = onePointModel();
        change(m);
        return m.bytes();
    };
    // Replaces the 32-bit count that starts the given section (1 to 6) of a serialised one-point model.
    const auto countAt = [](int section, std::int32_t count) {
        const RawModel m = onePointModel();
        std::size_t offset = 0;
        // A matrix takes 16 bytes for its sizes and four per value: 40 for the 2 x 3 auxiliary
        // matrix, 24 for a 1 x 2 bias.
        const std::size_t matrixBytes[] = {16 + 6 * 4, 16 + 2 * 4};
        // Bytes of sections 1 to 5, each with its leading count: 44, 100, 12, 16 and 6276. Section
        // 3 thus starts at 144 and section 6 at 6448. These sizes repeat the shapes in
        // onePointModel and must change with them, or the count lands in the middle of other data.
        const std::size_t sizes[] = {4 + matrixBytes[0], 4 + 4 * matrixBytes[1], 4 + 2 * 4, 4 + 3 * 4,
                                     4 + 4 * (16 + 128 * 4 + 16 + 256 * 4)};
        for (int s = 1; s < section; ++s) offset += sizes[s - 1];
        std::string bytes = m.bytes();
        std::memcpy(&bytes[offset], &count, sizeof count);
        return bytes;
    };
    std::vector<Case> cases;
    for (int section = 1; section <= 6; ++section) {
        cases.push_back({"negative count", countAt(section, -1)});
        cases.push_back({"count beyond the file", countAt(section, std::numeric_limits<std::int32_t>::max())});
    }
    // Cut to 32 bits this is 2, the true row count of the auxiliary matrix, so a reader that
    // narrowed it before checking would accept the file.
    const std::int64_t beyond32 = (std::int64_t{1} << 32) + 2;
    cases.push_back({"matrix rows beyond 32 bits", with([&](RawModel& m) { m.aux[0].rows = beyond32; })});
    // This record is well formed in itself. It can only be refused by comparing it with the mean
    // shape: one point needs 128 inputs and 2 outputs.
    cases.push_back({"map mean of the wrong length", with([](RawModel& m) { m.maps[1].mean = RawMatrix::filled(1, 127); })});
    cases.push_back({"projection of the wrong width", with([](RawModel& m) { m.maps[3].projection = RawMatrix::filled(128, 3); })});
    cases.push_back({"fewer biases than maps", with([](RawModel& m) { m.biases.pop_back(); })});
    cases.push_back({"maps without scale levels", with([](RawModel& m) { m.scales.clear(); })});
    cases.push_back({"odd mean shape", with([](RawModel& m) { m.meanShape.push_back(0.5f); })});
    cases.push_back({"mean shape not a number", with([](RawModel& m) { m.meanShape[1] = std::nanf(""); })});
    cases.push_back({"no levels per octave", with([](RawModel& m) { m.levelsPerOctave = 0; })});
    cases.push_back({"levels per octave too many", with([](RawModel& m) { m.levelsPerOctave = 1000000; })});
    cases.push_back({"face size zero", with([](RawModel& m) { m.faceSize = 0; })});
    cases.push_back({"face size beyond memory", with([](RawModel& m) { m.faceSize = 100000; })});
    // One above the accepted 256, as 9 levels below is one above the accepted 8; together with the
    // successful load at the end they pin both limits exactly.
    cases.push_back({"face size beyond what a model uses", with([](RawModel& m) { m.faceSize = 257; })});
    cases.push_back({"levels per octave beyond what a model uses", with([](RawModel& m) { m.levelsPerOctave = 9; })});
    const float inf = std::numeric_limits<float>::infinity();
    // From here the shapes are right and only a value is not finite. The positions lie inside or
    // at the end of the data, so checking the first value would not be enough.
    cases.push_back({"regressor mean not a number", with([](RawModel& m) { m.maps[2].mean.values[5] = std::nanf(""); })});
    cases.push_back({"projection infinite", with([&](RawModel& m) { m.maps[0].projection.values[255] = -inf; })});
    cases.push_back({"bias not a number", with([](RawModel& m) { m.biases[3].values[1] = std::nanf(""); })});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tovalib::SdmModel model;
        EXPECT_FALSE(readBytes(c.bytes, model));
    }

    // The largest settings a model uses still load.
    tovalib::SdmModel model;
    EXPECT_TRUE(readBytes(with([](RawModel& m) {
                              m.faceSize = 256;
                              m.levelsPerOctave = 8;
                          }),
                          model));
    // Biases are not applied without auxiliary matrices, so their number does not matter then.
    EXPECT_TRUE(readBytes(with([](RawModel& m) {
                              m.aux.clear();
                              m.biases.pop_back();
                          }),
                          model));
}

TEST(SdmModelReader, ByteFixturesThroughTheExportedLoad) {
    struct Case {
        const char* file;
        tovalib::Status status;
    };
    const Case cases[] = {
        {"one_point_model.bin", tovalib::STATUS_OK},
        {"with_biases.bin", tovalib::STATUS_OK},
        {"empty_model.bin", tovalib::STATUS_OK},
        {"truncated.bin", tovalib::STATUS_LOAD_FAILED},
        {"negative_count.bin", tovalib::STATUS_LOAD_FAILED},
        {"huge_count.bin", tovalib::STATUS_LOAD_FAILED},
        {"rows_beyond_32_bits.bin", tovalib::STATUS_LOAD_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A failed load keeps the model loaded before it. Without this call a refused file would
        // leave the previous case's model in place and the null check below would fail.
        tovalib::unloadSDMModel();
        EXPECT_EQ(tovalib::loadSDMModel(TOVA_MODEL_FIXTURES, c.file), c.status);
        EXPECT_EQ(tovalib::currentSdmModel() != nullptr, c.status == tovalib::STATUS_OK);
    }
    // The model belongs to the whole process, so it is dropped here to keep it from reaching later
    // tests.
    tovalib::unloadSDMModel();
}

}  // namespace
