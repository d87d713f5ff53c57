// Network construction, the first-run protocol, input reshaping, weight copy and the layers'
// own checks.
#include <cmath>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builtin_definitions.h"
#include "engine/caffe.pb.h"
#include "engine/common.h"
#include "engine/io.h"
#include "engine/layers.h"
#include "engine/net.h"
#include "engine_test_util.h"

namespace tova_test {
using namespace tovalib;
namespace {

using caffe::Blob;
using caffe::DefinitionText;
using caffe::EngineError;
using caffe::Net;
using testing::HasSubstr;

// The order is num, channels, height, width, so the height comes before the width, the reverse of
// the arguments of AlterInputShape.
template <typename T>
std::vector<int> Shape(const Blob<T>& b) {
  return {b.num(), b.channels(), b.height(), b.width()};
}

// Runs fn and returns the message of the EngineError it throws ("" when it throws none).
template <typename Fn>
std::string ErrorOf(Fn&& fn) {
  // An exception of another type is not caught here: it leaves the function and gtest reports it
  // as a failure of the test that made the call.
  try {
    fn();
  } catch (const EngineError& e) {
    return e.what();
  }
  // An empty result cannot contain the message a test expects, so a call that should have thrown
  // and did not fails its HasSubstr check.
  return "";
}

// The same seed is meant to stand for the same network, so a test can be repeated. The parse is
// checked with EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in
// a function that returns one.
std::unique_ptr<Net<float>> Stage1WithWeights(std::uint32_t seed) {
  auto net = std::make_unique<Net<float>>(DefinitionText{kStage1Definition});
  caffe::NetParameter weights;
  EXPECT_TRUE(weights.ParseFromString(RandomWeights(kStage1Definition, seed)));
  net->CopyTrainedLayersFrom(weights);
  return net;
}

TEST(NetShapes, AlterInputShapeReshapesEveryLayerOfTheFirstStage) {
  Net<float> net(DefinitionText{kStage1Definition});
  EXPECT_EQ(Shape(*net.blob_by_name("probs")), (std::vector<int>{1, 2, 63, 63}));
  // The arguments are width, then height: 200 x 150 shows up as {1, 3, 150, 200} in the shapes
  // below. conv1 takes 2 off each side (150 to 148, 200 to 198) and pool1 halves that to 74 x 99.
  net.AlterInputShape(200, 150);
  EXPECT_EQ(Shape(*net.input_blobs()[0]), (std::vector<int>{1, 3, 150, 200}));
  // The byte input has to follow the float input, because ForwardU8 refuses a byte blob whose
  // shape is not that of the layer's input.
  EXPECT_EQ(Shape(*net.input_blobs_u8()[0]), (std::vector<int>{1, 3, 150, 200}));
  EXPECT_EQ(Shape(*net.blob_by_name("conv1")), (std::vector<int>{1, 16, 148, 198}));
  EXPECT_EQ(Shape(*net.blob_by_name("pool1")), (std::vector<int>{1, 16, 74, 99}));
  EXPECT_EQ(Shape(*net.blob_by_name("fc4-conv")), (std::vector<int>{1, 16, 24, 32}));
  EXPECT_EQ(Shape(*net.blob_by_name("probs")), (std::vector<int>{1, 2, 24, 32}));
  // Growing again after a shrink is allowed up to the declared 384 x 384, and the shapes return to
  // what they were after construction.
  net.AlterInputShape(384, 384);
  EXPECT_EQ(Shape(*net.blob_by_name("conv1")), (std::vector<int>{1, 16, 382, 382}));
  EXPECT_EQ(Shape(*net.blob_by_name("probs")), (std::vector<int>{1, 2, 63, 63}));
}

TEST(NetShapes, AlterInputShapeAllocatesNothing) {
  Net<float> net(DefinitionText{kStage1Definition});
  std::vector<const float*> buffers;
  // The addresses are taken at the declared size, the largest one the net accepts. Smaller shapes
  // fit into the same buffers, so a changed address after the shrink or the growth would mean that
  // a blob was allocated anew.
  for (const auto& b : net.blobs()) buffers.push_back(b->cpu_data());
  net.AlterInputShape(120, 90);
  net.AlterInputShape(384, 384);
  for (size_t i = 0; i < buffers.size(); ++i) EXPECT_EQ(net.blobs()[i]->cpu_data(), buffers[i]);
  // The byte input was given a new shape twice but nobody asked for its data, so it still has no
  // memory of its own.
  EXPECT_FALSE(net.input_blobs_u8()[0]->allocated());
}

TEST(NetShapes, RefusedSizesChangeNoShape) {
  struct Case {
    int width, height;
    const char* message;
  };
  // The first two cases pass the declared size by one in one direction each; 384 itself is
  // accepted. The last two fail at different depths: with 8 x 8, conv1 gives 6 x 6 and pool1 3 x 3
  // before fc4-conv finds its input too small.
  const Case cases[] = {
      {385, 384, "AlterInputShape, new size should be smaller."},
      {384, 385, "AlterInputShape, new size should be smaller."},
      {0, 100, "is empty"},
      {2, 2, "input smaller than the kernel"},  // conv1 cannot run
      {8, 8, "input smaller than the kernel"},  // conv1 and pool1 can, fc4-conv cannot
  };
  Net<float> net(DefinitionText{kStage1Definition});
  // The net is first moved away from its declared size, so the checks below can tell a net that
  // kept its current shapes from one that fell back to the declared ones.
  net.AlterInputShape(200, 150);
  std::vector<std::vector<int>> before;
  for (const auto& b : net.blobs()) before.push_back(Shape(*b));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_THAT(ErrorOf([&] { net.AlterInputShape(c.width, c.height); }), HasSubstr(c.message));
    // The comparison covers every blob because the 8 x 8 case is refused late: a reshape that
    // wrote shapes layer by layer would leave conv1 and pool1 changed when fc4-conv throws.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Shape(*net.blobs()[i]), before[i]);
    EXPECT_EQ(Shape(*net.input_blobs_u8()[0]), (std::vector<int>{1, 3, 150, 200}));
  }
  // The network still runs at the size it kept.
  EXPECT_NO_THROW(net.Forward());
}

TEST(FirstRun, MisuseThrowsItsMessage) {
  struct Case {
    const char* name;
    bool first_run;
    // The call receives a net that is already in the state given by first_run, so it holds just
    // the one step that should throw.
    std::function<void(Net<float>&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"FirstRun twice", true, [](Net<float>& n) { n.FirstRun(); }, "Invoke FirstRun() twice"},
      {"FF before FirstRun", false, [](Net<float>& n) { n.FF(); }, "Invoke FirstRun() before FF"},
      {"Forward after FirstRun", true, [](Net<float>& n) { n.Forward(); },
       "Should not Invoke FirstRun() before FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own net, since FirstRun changes the net for good: a second FirstRun and
    // a plain Forward are both refused afterwards.
    Net<float> net(DefinitionText{kStage1Definition});
    if (c.first_run) net.FirstRun();
    EXPECT_THAT(ErrorOf([&] { c.call(net); }), HasSubstr(c.message));
    // The refused call must leave the state alone: after a rejected FF the first run is still
    // pending, and after a rejected second FirstRun or Forward it is still done.
    EXPECT_EQ(net.firstRunPending(), !c.first_run);
  }
}

// A net whose convolution is layer 1. The 8 x 8 input is pooled to 4 x 4, the convolution makes 2
// channels of 2 x 2 from it, and the softmax gets the two channels it needs.
constexpr const char* kPoolThenConv = R"def(
input: "data" input_dim: 1 input_dim: 1 input_dim: 8 input_dim: 8
layers { name: "pool" type: POOLING bottom: "data" top: "pool"
         pooling_param { pool: MAX kernel_size: 2 stride: 2 } }
layers { name: "conv" type: CONVOLUTION bottom: "pool" top: "conv"
         convolution_param { num_output: 2 kernel_size: 3
                             weight_filler { type: "gaussian" std: 1 } } }
layers { name: "probs" type: SOFTMAX bottom: "conv" top: "probs" }
)def";

// A net without a convolution. The input itself has 2 channels so that the softmax accepts it, and
// average pooling takes 4 x 4 to 2 x 2.
constexpr const char* kNoConv = R"def(
input: "data" input_dim: 1 input_dim: 2 input_dim: 4 input_dim: 4
layers { name: "pool" type: POOLING bottom: "data" top: "pool"
         pooling_param { pool: AVE kernel_size: 2 stride: 2 } }
layers { name: "probs" type: SOFTMAX bottom: "pool" top: "probs" }
)def";

TEST(FirstRun, StoresTheFirstConvolutionAndFFRefusesWhenItIsNotLayerZero) {
  Net<float> pool_first(DefinitionText{kPoolThenConv});
  EXPECT_EQ(pool_first.firstConvLayerIndex(), 1);
  // FirstRun succeeds wherever the convolution stands, and also when there is none; the demand
  // that it be layer 0 is made later, by FF.
  pool_first.FirstRun();
  EXPECT_THAT(ErrorOf([&] { pool_first.FF(); }), HasSubstr("First Layer Should be Conv Layer."));

  Net<float> no_conv(DefinitionText{kNoConv});
  // The index -1 stands for no convolution at all.
  EXPECT_EQ(no_conv.firstConvLayerIndex(), -1);
  no_conv.FirstRun();
  // Every layer ran on the constant input: equal logits give 1/2 everywhere.
  const Blob<float>& probs = *no_conv.blob_by_name("probs");
  for (int i = 0; i < probs.count(); ++i) EXPECT_FLOAT_EQ(probs.cpu_data()[i], 0.5f);
  EXPECT_THAT(ErrorOf([&] { no_conv.FF(); }), HasSubstr("First Layer Should be Conv Layer."));
}

// After a shrink, each value of conv1 gets the stored response of its own channel and
// position; the response to a constant input is constant per channel, so FF's conv1 equals
// the plain conv1 plus that constant.
TEST(FirstRun, FFAddsTheResponseOfTheSameChannelAfterAShrink) {
  auto net = Stage1WithWeights(5);
  net->FirstRun();
  const Blob<float>& conv1 = *net->blob_by_name("conv1");
  std::vector<float> response(conv1.channels());
  // The position (7, 3) is arbitrary, since a channel's response is the same everywhere. The
  // values are copied out now because conv1 refers to the net's own blob, which FF overwrites
  // below.
  for (int c = 0; c < conv1.channels(); ++c) response[c] = conv1.data_at(0, c, 7, 3);

  // A second net is needed for the plain result, as Forward is refused on a net that has had its
  // FirstRun. ToProto carries the weights over, so the two nets differ in the added response and
  // in nothing else.
  Net<float> plain(DefinitionText{kStage1Definition});
  caffe::NetParameter weights;
  net->ToProto(&weights);
  plain.CopyTrainedLayersFrom(weights);
  for (Net<float>* n : {net.get(), &plain}) {
    // The new size is set before the fill, so the values are written for the 40 x 30 input. The
    // same seed, 6, gives both nets the same picture.
    n->AlterInputShape(40, 30);
    FillInput(n->input_blobs()[0], 6, 0.f, 255.f);
  }
  net->FF();
  plain.Forward();
  const Blob<float>& expected = *plain.blob_by_name("conv1");
  // conv1 is a reference to the blob, so its height and width here are those after the shrink, 28
  // and 38, and not those at which the response was read.
  for (int c = 0; c < conv1.channels(); ++c) {
    for (int y = 0; y < conv1.height(); ++y) {
      for (int x = 0; x < conv1.width(); ++x) {
        ASSERT_FLOAT_EQ(conv1.data_at(0, c, y, x), expected.data_at(0, c, y, x) + response[c])
            << c << " " << y << " " << x;
      }
    }
  }
}

TEST(Convolution, SingleGroupTest) {
  Net<float> stage1(DefinitionText{kStage1Definition});
  auto* conv1 = dynamic_cast<caffe::ConvolutionLayer<float>*>(stage1.layers()[0].get());
  // The cast gives null when layer 0 is of another type; ASSERT_NE ends the test before the
  // pointer is used.
  ASSERT_NE(conv1, nullptr);
  EXPECT_TRUE(conv1->checkSingleGroup());

  Net<float> grouped(DefinitionText{R"def(
input: "data" input_dim: 1 input_dim: 4 input_dim: 6 input_dim: 6
layers { name: "conv" type: CONVOLUTION bottom: "data" top: "conv"
         convolution_param { num_output: 4 kernel_size: 3 group: 2 } }
)def"});
  auto* conv = dynamic_cast<caffe::ConvolutionLayer<float>*>(grouped.layers()[0].get());
  ASSERT_NE(conv, nullptr);
  EXPECT_FALSE(conv->checkSingleGroup());
}

// The sizes are uneven on purpose of the checks: height (9 + 2 - 3) / 2 + 1 = 5 and width (7 + 2 -
// 3) / 2 + 1 = 4, so swapped sides would show. Two groups split 4 input channels into 2 each and 6
// outputs into 3 each, and the batch of 2 makes the second sample count as well.
constexpr const char* kGrouped = R"def(
input: "data" input_dim: 2 input_dim: 4 input_dim: 9 input_dim: 7
layers { name: "conv" type: CONVOLUTION bottom: "data" top: "conv"
         convolution_param { num_output: 6 kernel_size: 3 stride: 2 pad: 1 group: 2
                             weight_filler { type: "gaussian" std: 0.5 }
                             bias_filler { type: "uniform" min: -1 max: 1 } } }
layers { name: "fc" type: INNER_PRODUCT bottom: "conv" top: "fc"
         inner_product_param { num_output: 3 weight_filler { type: "xavier" } } }
)def";

// A layer the weight file never names still has its group strides: it runs with the weights
// its fillers gave it and matches the oracle.
TEST(Convolution, GroupStridesAreSetWithoutAWeightFile) {
  Net<float> net(DefinitionText{kGrouped});
  auto* conv = dynamic_cast<caffe::ConvolutionLayer<float>*>(net.layers()[0].get());
  ASSERT_NE(conv, nullptr);
  // The strides are the distances from one group's data to the next. Weights: 3 outputs x 2 inputs
  // x 3 x 3 = 54. Unrolled input: 2 x 3 x 3 values for each of the 5 x 4 positions = 360. Output:
  // 3 x 5 x 4 = 60. With a wrong stride the second group would read or write in the wrong place.
  EXPECT_EQ(conv->weightOffset(), 3 * 2 * 3 * 3);
  EXPECT_EQ(conv->colOffset(), 2 * 3 * 3 * 5 * 4);
  EXPECT_EQ(conv->topOffset(), 3 * 5 * 4);
  FillInput(net.input_blobs()[0], 3, -1.f, 1.f);
  net.Forward();
  // The fillers chose the weights, so they are exported from the net and handed to the oracle;
  // otherwise the two sides would compute with different values.
  caffe::NetParameter weights;
  net.ToProto(&weights);
  const std::vector<cv::Mat> expected =
      OracleForward(kGrouped, weights.SerializeAsString(), InputAsMat(*net.input_blobs()[0]), {"conv", "fc"});
  EXPECT_LE(RelativeError(*net.blob_by_name("conv"), expected[0]), 1e-4);
  EXPECT_LE(RelativeError(*net.blob_by_name("fc"), expected[1]), 1e-4);
}

TEST(Convolution, EightBitForwardEqualsTheFloatForward) {
  auto net = Stage1WithWeights(8);
  net->AlterInputShape(57, 41);
  Blob<unsigned char>& bytes = *net->input_blobs_u8()[0];
  Blob<float>& floats = *net->input_blobs()[0];
  std::mt19937 rng(9);
  for (int i = 0; i < bytes.count(); ++i) {
    bytes.mutable_cpu_data()[i] = static_cast<unsigned char>(rng());
    // A float holds every value from 0 to 255 exactly, so both inputs carry the same numbers and
    // the outputs can be compared without a tolerance.
    floats.mutable_cpu_data()[i] = bytes.cpu_data()[i];
  }
  auto* conv1 = dynamic_cast<caffe::ConvolutionLayer<float>*>(net->layers()[0].get());
  ASSERT_NE(conv1, nullptr);
  Blob<float> from_floats;
  Blob<float> from_bytes;
  std::vector<Blob<float>*> top{&from_floats};
  // The layer is called directly and not through the net, so the test shapes the outputs itself:
  // 16 channels, height 41 - 2 = 39 and width 57 - 2 = 55.
  from_floats.Reshape(1, 16, 39, 55);
  from_bytes.Reshape(1, 16, 39, 55);
  conv1->Forward(net->bottom_vecs()[0], &top);
  // Both calls share the vector of outputs, so its entry is switched to the second blob; otherwise
  // the byte result would overwrite the float result.
  top[0] = &from_bytes;
  conv1->ForwardU8({&bytes}, &top);
  for (int i = 0; i < from_floats.count(); ++i) {
    // Equality is exact here: the byte path has to give the same floats, not merely close ones.
    ASSERT_EQ(from_bytes.cpu_data()[i], from_floats.cpu_data()[i]) << i;
  }
  // A byte blob of another shape than the layer's input is refused.
  Blob<unsigned char> wrong(1, 3, 10, 10);
  EXPECT_THAT(ErrorOf([&] { conv1->ForwardU8({&wrong}, &top); }), HasSubstr("does not match"));
}

// Builds a net with a single softmax layer straight from a NetParameter, so that a test can choose
// the shape freely. Construction can throw, as it does for one channel.
std::unique_ptr<Net<float>> SoftmaxNet(int num, int channels, int height, int width) {
  caffe::NetParameter param;
  param.add_input("data");
  // The four dimensions are told apart by their position alone, so they must be added in the order
  // num, channels, height, width.
  for (int d : {num, channels, height, width}) param.add_input_dim(d);
  auto* layer = param.add_layers();
  layer->set_name("probs");
  layer->set_type(caffe::LayerParameter::SOFTMAX);
  layer->add_bottom("data");
  layer->add_top("probs");
  return std::make_unique<Net<float>>(param);
}

TEST(Softmax, TwoValuesGiveTheOrdinarySoftmax) {
  auto net = SoftmaxNet(1, 2, 1, 1);
  float* in = net->input_blobs()[0]->mutable_cpu_data();
  // The logits differ by 1.75, so the first probability is 1 / (1 + exp(-1.75)), about 0.852, and
  // the second about 0.148.
  in[0] = 0.5f;
  in[1] = -1.25f;
  net->Forward();
  const float* out = net->blob_by_name("probs")->cpu_data();
  const double e0 = std::exp(0.5), e1 = std::exp(-1.25);
  EXPECT_NEAR(out[0], e0 / (e0 + e1), 1e-7);
  EXPECT_NEAR(out[1], e1 / (e0 + e1), 1e-7);
}

// Each position has its own largest value taken off, so logits far apart across positions
// (or in later samples) still give finite probabilities that sum to 1.
TEST(Softmax, EveryPositionOfEverySampleSumsToOne) {
  auto net = SoftmaxNet(2, 3, 4, 5);
  Blob<float>& input = *net->input_blobs()[0];
  FillInput(&input, 4, -5.f, 5.f);
  // exp of 2000 or of 1e30 overflows a float. With the position's largest value taken off, that
  // channel gets exp(0) = 1 and the others exp of a large negative number, which is 0. If one
  // maximum served the whole blob, 1e30 would push every other position to 0 / 0.
  input.mutable_cpu_data()[input.offset(0, 1, 0, 0)] = 2000.f;
  input.mutable_cpu_data()[input.offset(0, 0, 3, 4)] = -3000.f;
  input.mutable_cpu_data()[input.offset(1, 2, 2, 2)] = 1e30f;
  net->Forward();
  const Blob<float>& probs = *net->blob_by_name("probs");
  for (int n = 0; n < 2; ++n) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) {
          ASSERT_TRUE(std::isfinite(probs.data_at(n, c, y, x)));
          sum += probs.data_at(n, c, y, x);
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << n << " " << y << " " << x;
      }
    }
  }
  // The other two logits of this position lie between -5 and 5, so nearly 2000 below the largest
  // one; their share vanishes and the large one gets the whole probability.
  EXPECT_FLOAT_EQ(probs.data_at(0, 1, 0, 0), 1.f);
}

TEST(Softmax, FirstStageProbabilitiesSumToOneAtEveryPosition) {
  auto net = Stage1WithWeights(14);
  // The response is stored at the declared size and FF then runs at 150 x 100, so the softmax is
  // checked on the path that adds the response to conv1.
  net->FirstRun();
  net->AlterInputShape(150, 100);
  FillInput(net->input_blobs()[0], 15, 0.f, 255.f);
  net->FF();
  const Blob<float>& probs = *net->blob_by_name("probs");
  ASSERT_EQ(probs.channels(), 2);
  for (int y = 0; y < probs.height(); ++y) {
    for (int x = 0; x < probs.width(); ++x) {
      EXPECT_NEAR(probs.data_at(0, 0, y, x) + probs.data_at(0, 1, y, x), 1.0, 1e-6);
    }
  }
}

// The refusal comes while the net is being built, before any Forward. Two channels are accepted,
// as the test with two values shows.
TEST(Softmax, OneChannelIsRefused) {
  EXPECT_THAT(ErrorOf([] { SoftmaxNet(1, 1, 3, 3); }),
              HasSubstr("Softmax Layer takes more than two-channels output."));
}

TEST(NetBuild, SplitsAreInsertedWhereABlobHasSeveralReaders) {
  Net<float> stage2(DefinitionText{kStage2Definition});
  // The name is put together from the blob, its producer, the index of the top and the word split;
  // for an input blob the producer is called input. The copies add their own number, _0 and _1.
  EXPECT_EQ(stage2.layer_names()[0], "data_input_0_split");
  EXPECT_TRUE(stage2.has_blob("data_input_0_split_0"));
  EXPECT_TRUE(stage2.has_blob("data_input_0_split_1"));
  // The split takes place 0 in the list of layers and moves the first convolution to 1, which is
  // the position where FF refuses to run.
  EXPECT_EQ(stage2.firstConvLayerIndex(), 1);
  Net<float> stage3(DefinitionText{kStage3Definition});
  EXPECT_TRUE(stage3.has_layer("x32-data_x32-data_0_split"));
  // The copies made by a split are read by layers, so they do not count as outputs and probs
  // remains the one output.
  EXPECT_EQ(stage3.num_outputs(), 1);
  EXPECT_EQ(stage3.output_blobs()[0], stage3.blob_by_name("probs").get());
}

TEST(NetBuild, LookupsAndParameters) {
  Net<float> net(DefinitionText{kStage1Definition});
  // An unknown name gives a null pointer and not an exception, so a caller has to check before
  // using the result.
  EXPECT_EQ(net.blob_by_name("no such blob"), nullptr);
  EXPECT_EQ(net.layer_by_name("no such layer"), nullptr);
  ASSERT_EQ(net.num_inputs(), 1);
  EXPECT_EQ(net.input_blobs()[0], net.blob_by_name("data").get());
  // Three layers have weights, with a kernel and a bias each, which makes 6. The lists below
  // alternate in the same order: the bias learns at twice the rate and has no weight decay.
  EXPECT_EQ(net.params().size(), 6u);
  EXPECT_EQ(net.params_lr(), (std::vector<float>{1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(net.params_weight_decay(), (std::vector<float>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(net.declaredInputWidth(), 384);
  EXPECT_EQ(net.declaredInputHeight(), 384);
}

TEST(NetBuild, LayersAreFilteredByPhase) {
  constexpr const char* kDefinition = R"def(
input: "data" input_dim: 1 input_dim: 2 input_dim: 2 input_dim: 2
layers { name: "train_only" type: RELU bottom: "data" top: "a" include { phase: TRAIN } }
layers { name: "test_only" type: RELU bottom: "data" top: "b" include { phase: TEST } }
layers { name: "not_in_test" type: RELU bottom: "data" top: "c" exclude { phase: TEST } }
)def";
  caffe::NetParameter param;
  ASSERT_TRUE(caffe::ReadProtoFromTextFile1(kDefinition, &param));
  for (auto phase : {caffe::TRAIN, caffe::TEST}) {
    // The phase is stored in the definition itself, so the same param serves both rounds. TRAIN
    // keeps train_only and not_in_test; TEST keeps test_only alone.
    param.mutable_state()->set_phase(phase);
    Net<float> net(param);
    EXPECT_EQ(net.has_layer("train_only"), phase == caffe::TRAIN);
    EXPECT_EQ(net.has_layer("test_only"), phase == caffe::TEST);
    EXPECT_EQ(net.has_layer("not_in_test"), phase == caffe::TRAIN);
  }
  // Without a state in the definition the process-wide phase decides.
  param.clear_state();
  // This setting is not put back, so it also holds for nets built later in the same process.
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  EXPECT_TRUE(Net<float>(param).has_layer("test_only"));
}

TEST(NetBuild, BadDefinitionsAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::string head = "input: \"data\" input_dim: 1 input_dim: 3 input_dim: 8 input_dim: 8\n";
  // Most cases add one bad layer to the valid 3 x 8 x 8 input in head; those about the input bring
  // their own. Some numbers: 3 channels do not divide into 2 groups, a kernel of 9 does not fit
  // into 8, and one blobs_lr value does not match the two blobs, kernel and bias.
  const Case cases[] = {
      {"unparsable", "layers { name: ", "Failed to parse NetParameter file: "},
      {"unknown type", head + "layers { name: \"d\" type: DROPOUT bottom: \"data\" top: \"d\" }",
       "Unknown layer type: DROPOUT"},
      {"unknown bottom", head + "layers { name: \"r\" type: RELU bottom: \"x\" top: \"r\" }",
       "Unknown blob input x"},
      {"input dims", "input: \"data\" input_dim: 1 input_dim: 3", "Incorrect input blob dimension"},
      {"negative input", "input: \"data\" input_dim: 1 input_dim: -3 input_dim: 8 input_dim: 8",
       "positive dimensions"},
      {"kernel 0",
       head + "layers { name: \"c\" type: CONVOLUTION bottom: \"data\" top: \"c\" "
              "convolution_param { num_output: 2 kernel_size: 0 } }",
       "kernel_size_ > 0"},
      {"stride 0",
       head + "layers { name: \"p\" type: POOLING bottom: \"data\" top: \"p\" "
              "pooling_param { kernel_size: 2 stride: 0 } }",
       "stride_ > 0"},
      {"group",
       head + "layers { name: \"c\" type: CONVOLUTION bottom: \"data\" top: \"c\" "
              "convolution_param { num_output: 2 kernel_size: 3 group: 2 } }",
       "channels_ % group_ == 0"},
      {"kernel too large",
       head + "layers { name: \"c\" type: CONVOLUTION bottom: \"data\" "
              "top: \"c\" convolution_param { num_output: 2 kernel_size: 9 } }",
       "input smaller than the kernel"},
      {"even LRN",
       head + "layers { name: \"n\" type: LRN bottom: \"data\" top: \"n\" "
              "lrn_param { local_size: 4 } }",
       "LRN only supports odd values"},
      {"blobs_lr",
       head + "layers { name: \"c\" type: CONVOLUTION bottom: \"data\" top: \"c\" "
              "blobs_lr: 1 convolution_param { num_output: 2 kernel_size: 3 } }",
       "Incorrect blobs lr size"},
      {"duplicate top",
       head + "layers { name: \"a\" type: RELU bottom: \"data\" top: \"x\" } "
              "layers { name: \"b\" type: RELU bottom: \"data\" top: \"x\" }",
       "Duplicate blobs"},
      {"filler",
       head + "layers { name: \"c\" type: CONVOLUTION bottom: \"data\" top: \"c\" "
              "convolution_param { num_output: 2 kernel_size: 3 "
              "weight_filler { type: \"fancy\" } } }",
       "Unknown filler name: fancy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ErrorOf([&] { Net<float> net(DefinitionText{c.text}); }), HasSubstr(c.message));
  }
  // A plain string is taken as a path, while DefinitionText marks the string as the definition
  // itself.
  EXPECT_THAT(ErrorOf([] { Net<float> net(std::string("/nonexistent/prototxt")); }),
              HasSubstr("file not found: /nonexistent/prototxt"));
}

TEST(NetBuild, DefinitionFileReadsLikeText) {
  const std::string path = WriteTempFile("stage3.prototxt", kStage3Definition);
  Net<float> from_file(path);
  Net<float> from_text(DefinitionText{kStage3Definition});
  // Equal lists of names also cover the splits, whose layers and blobs are inserted during
  // construction and do not stand in the text.
  EXPECT_EQ(from_file.layer_names(), from_text.layer_names());
  EXPECT_EQ(from_file.blob_names(), from_text.blob_names());
}

TEST(NetBuild, V0DefinitionsAreUpgraded) {
  constexpr const char* kV0 = R"def(
name: "old"
input: "data" input_dim: 1 input_dim: 3 input_dim: 6 input_dim: 6
layers { layer { name: "pad1" type: "padding" pad: 1 } bottom: "data" top: "pad1" }
layers { layer { name: "conv1" type: "conv" num_output: 4 kernelsize: 3 stride: 1
                 weight_filler { type: "gaussian" std: 0.1 } } bottom: "pad1" top: "conv1" }
layers { layer { name: "relu1" type: "relu" } bottom: "conv1" top: "conv1" }
layers { layer { name: "pool1" type: "pool" pool: AVE kernelsize: 2 stride: 2 }
         bottom: "conv1" top: "pool1" }
layers { layer { name: "fc" type: "innerproduct" num_output: 2 } bottom: "pool1" top: "fc" }
layers { layer { name: "prob" type: "softmax" } bottom: "fc" top: "prob" }
)def";
  Net<float> net(DefinitionText{kV0});
  // The padding layer is gone from the list: its pad of 1 has moved into conv1, which keeps 6 x 6
  // because 6 + 2 - 3 + 1 = 6. Its blob pad1 disappears with it.
  EXPECT_EQ(net.layer_names(), (std::vector<std::string>{"conv1", "relu1", "pool1", "fc", "prob"}));
  EXPECT_EQ(net.layers()[0]->layer_param().convolution_param().pad(), 1u);
  EXPECT_EQ(Shape(*net.blob_by_name("conv1")), (std::vector<int>{1, 4, 6, 6}));
  EXPECT_EQ(Shape(*net.blob_by_name("pool1")), (std::vector<int>{1, 4, 3, 3}));
  EXPECT_FALSE(net.has_blob("pad1"));

  // Weights in the V0 form reach the layer of the same name.
  caffe::NetParameter weights;
  // In this form the name and the blobs sit in the nested layer message, so the copy has to
  // upgrade the weights before it can match them by name.
  caffe::V0LayerParameter* v0 = weights.add_layers()->mutable_layer();
  v0->set_name("conv1");
  caffe::BlobProto* kernel = v0->add_blobs();
  kernel->set_num(4);
  kernel->set_channels(3);
  kernel->set_height(3);
  kernel->set_width(3);
  // The kernel has 4 x 3 x 3 x 3 = 108 values. Each value is its own index, so finding 107 in the
  // last place shows that the order was kept up to the end.
  for (int i = 0; i < 108; ++i) kernel->add_data(float(i));
  caffe::BlobProto* bias = v0->add_blobs();
  bias->set_num(1);
  bias->set_channels(1);
  bias->set_height(1);
  bias->set_width(4);
  for (int i = 0; i < 4; ++i) bias->add_data(-float(i));
  net.CopyTrainedLayersFrom(weights);
  EXPECT_EQ(net.layers()[0]->blobs()[0]->cpu_data()[107], 107.f);
  EXPECT_EQ(net.layers()[0]->blobs()[1]->cpu_data()[3], -3.f);
}

TEST(WeightCopy, NamedLayersGetTheirBlobsAndOthersKeepTheirFill) {
  Net<float> net(DefinitionText{kStage1Definition});
  caffe::NetParameter weights;
  ASSERT_TRUE(weights.ParseFromString(RandomWeights(kStage1Definition, 40)));
  // Leave fcf-conv out of the file.
  weights.mutable_layers()->erase(
      std::remove_if(weights.mutable_layers()->begin(), weights.mutable_layers()->end(),
                     [](const caffe::LayerParameter& l) { return l.name() == "fcf-conv"; }),
      weights.mutable_layers()->end());
  // The value must be read before the copy, as it is the one the filler set and the copy is
  // expected to leave.
  const float fcf_before = net.layer_by_name("fcf-conv")->blobs()[0]->cpu_data()[0];
  net.CopyTrainedLayersFrom(WriteTempFile("partial.weights", weights.SerializeAsString()));
  for (const auto& layer : weights.layers()) {
    // Layers without blobs have nothing to compare.
    if (layer.blobs_size() == 0) continue;
    const auto& target = net.layer_by_name(layer.name())->blobs();
    for (int j = 0; j < layer.blobs_size(); ++j) {
      EXPECT_EQ(std::vector<float>(target[j]->cpu_data(), target[j]->cpu_data() + target[j]->count()),
                std::vector<float>(layer.blobs(j).data().begin(), layer.blobs(j).data().end()));
    }
  }
  EXPECT_EQ(net.layer_by_name("fcf-conv")->blobs()[0]->cpu_data()[0], fcf_before);
}

TEST(WeightCopy, AFileThatDoesNotFitChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(caffe::NetParameter&)> damage;
    const char* message;
  };
  // Returns a reference into the message, so a case changes the weights in place. An unknown name
  // throws, since otherwise a case could run on undamaged weights.
  auto layer = [](caffe::NetParameter& p, const char* name) -> caffe::LayerParameter& {
    for (auto& l : *p.mutable_layers()) {
      if (l.name() == name) return l;
    }
    throw std::runtime_error("no layer");
  };
  // Each case damages a layer other than conv1, which itself still fits. A copy that wrote each
  // layer as soon as it had checked it could change conv1 before reaching the damage, and this is
  // why conv1 is the layer compared below.
  const Case cases[] = {
      {"blob count", [&](caffe::NetParameter& p) { layer(p, "fcf-conv").mutable_blobs()->RemoveLast(); },
       "Incompatible number of blobs for layer fcf-conv"},
      {"shape", [&](caffe::NetParameter& p) { layer(p, "fc4-conv").mutable_blobs(0)->set_num(8); },
       "layer fc4-conv blob 0"},
      {"value count", [&](caffe::NetParameter& p) { layer(p, "fcf-conv").mutable_blobs(1)->add_data(1.f); },
       "wrong number of values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Net<float> net(DefinitionText{kStage1Definition});
    const float conv1_before = net.layer_by_name("conv1")->blobs()[0]->cpu_data()[0];
    caffe::NetParameter weights;
    ASSERT_TRUE(weights.ParseFromString(RandomWeights(kStage1Definition, 41)));
    c.damage(weights);
    EXPECT_THAT(ErrorOf([&] { net.CopyTrainedLayersFrom(weights); }), HasSubstr(c.message));
    EXPECT_EQ(net.layer_by_name("conv1")->blobs()[0]->cpu_data()[0], conv1_before);
  }
  Net<float> net(DefinitionText{kStage1Definition});
  EXPECT_THAT(ErrorOf([&] { net.CopyTrainedLayersFrom(std::string("/nonexistent/proto")); }),
              HasSubstr("/nonexistent/proto"));
  // A file that exists but cannot be parsed gives another message than a missing one.
  EXPECT_THAT(ErrorOf([&] { net.CopyTrainedLayersFrom(WriteTempFile("junk", "\xff\xff\xff")); }),
              HasSubstr("Failed to parse NetParameter file"));
}

}  // namespace
}  // namespace tova_test
