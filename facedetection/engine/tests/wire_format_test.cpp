// The binary weight format byte for byte: a golden record written out by hand from the
// format's published field numbers, read and written by the engine's schema.
#include <gtest/gtest.h>

#include "engine/caffe.pb.h"
#include "engine/layer.h"
#include "engine/net.h"
#include "engine_test_util.h"

namespace tova_test {
namespace {

// NetParameter { name: "g" layers { bottom: "data" top: "c" name: "c" type: CONVOLUTION
//   blobs { num: 1 channels: 1 height: 1 width: 2 data: [1, -2] } blobs_lr: 1 }
//   input: "data" input_dim: 1 input_dim: 1 input_dim: 1 input_dim: 3 }
const unsigned char kGolden[] = {
    0x0A, 0x01, 'g',                                             // 1 name
    0x12, 0x27,                                                  // 2 layers, 39 bytes
    0x12, 0x04, 'd',  'a',  't',  'a',                           //   2 bottom
    0x1A, 0x01, 'c',                                             //   3 top
    0x22, 0x01, 'c',                                             //   4 name
    0x28, 0x04,                                                  //   5 type CONVOLUTION (4)
    0x32, 0x12,                                                  //   6 blobs, 18 bytes
    0x08, 0x01, 0x10, 0x01, 0x18, 0x01, 0x20, 0x02,              //     1-4 num, channels, height, width
    0x2A, 0x08, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,  //     5 data, packed
    0x3D, 0x00, 0x00, 0x80, 0x3F,                                //   7 blobs_lr 1.0 (fixed32)
    0x1A, 0x04, 'd',  'a',  't',  'a',                           // 3 input
    0x20, 0x01, 0x20, 0x01, 0x20, 0x01, 0x20, 0x03,              // 4 input_dim x4
};

caffe::NetParameter GoldenRecord() {
  caffe::NetParameter p;
  p.set_name("g");
  caffe::LayerParameter* l = p.add_layers();
  l->add_bottom("data");
  l->add_top("c");
  l->set_name("c");
  l->set_type(caffe::LayerParameter::CONVOLUTION);
  caffe::BlobProto* b = l->add_blobs();
  b->set_num(1);
  b->set_channels(1);
  b->set_height(1);
  b->set_width(2);
  b->add_data(1.f);
  b->add_data(-2.f);
  l->add_blobs_lr(1.f);
  p.add_input("data");
  for (int d : {1, 1, 1, 3}) p.add_input_dim(d);
  return p;
}

TEST(WireFormat, GoldenWeightRecordRoundTripsByteForByte) {
  const std::string golden(reinterpret_cast<const char*>(kGolden), sizeof(kGolden));
  EXPECT_EQ(GoldenRecord().SerializeAsString(), golden);
  caffe::NetParameter read;
  ASSERT_TRUE(read.ParseFromString(golden));
  EXPECT_EQ(read.SerializeAsString(), golden);
  ASSERT_EQ(read.layers_size(), 1);
  EXPECT_EQ(read.layers(0).type(), caffe::LayerParameter::CONVOLUTION);
  EXPECT_EQ(read.layers(0).blobs(0).data(1), -2.f);
}

TEST(WireFormat, GoldenWeightFileLoadsIntoANetwork) {
  const std::string golden(reinterpret_cast<const char*>(kGolden), sizeof(kGolden));
  // One 1x2 kernel without bias over a 1x3 input.
  caffe::Net<float> net(caffe::DefinitionText{R"def(
input: "data" input_dim: 1 input_dim: 1 input_dim: 1 input_dim: 3
layers { name: "c" type: CONVOLUTION bottom: "data" top: "c"
         convolution_param { num_output: 1 kernel_size: 1 bias_term: false } }
)def"});
  // The golden kernel is 1x2, the definition's 1x1: the file does not fit and is refused.
  EXPECT_THROW(net.CopyTrainedLayersFrom(WriteTempFile("golden.weights", golden)), caffe::EngineError);
  caffe::NetParameter fitting = GoldenRecord();
  auto* blob = fitting.mutable_layers(0)->mutable_blobs(0);
  blob->set_width(1);
  blob->mutable_data()->RemoveLast();
  net.CopyTrainedLayersFrom(WriteTempFile("golden1.weights", fitting.SerializeAsString()));
  EXPECT_EQ(net.layers()[0]->blobs()[0]->cpu_data()[0], 1.f);
}

}  // namespace
}  // namespace tova_test
