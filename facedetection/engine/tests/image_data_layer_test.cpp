// The image data layer over in-memory images: datum layout, set-up checks, batches across the
// list on the prefetch thread, and refusal of items that do not fit.
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "engine/caffe.pb.h"
#include "engine/common.h"
#include "engine/image_data_layer.h"
#include "engine/io.h"
#include "engine/net.h"
#include "engine_test_util.h"

namespace tova_test {
namespace {

using caffe::Blob;
using caffe::Net;
using testing::HasSubstr;

// Tests the image data layer by building one-layer nets from text and reading their blobs back
// after Forward. DataNet writes the definition and takes further fields as text, Solid makes
// one-colour images whose value tells which list item landed in a batch, and ErrorOf turns an
// EngineError into its message for matching. The images go in at construction, and each Forward
// moves one batch further along the list.
caffe::NetParameter DataNet(int batch, int new_height, int new_width, const std::string& extra = "") {
  caffe::NetParameter param;
  const std::string text =
      "layers { name: \"images\" type: IMAGE_DATA top: \"data\" top: \"label\" "
      "image_data_param { batch_size: " +
      std::to_string(batch) + " new_height: " + std::to_string(new_height) +
      " new_width: " + std::to_string(new_width) + " " + extra + " } }";
  EXPECT_TRUE(caffe::ReadProtoFromTextFile1(text, &param));
  return param;
}

// The arguments fill bytes 0, 1 and 2 of each pixel in that order, so the last one, b, ends up in
// plane 0 of the data blob.
std::shared_ptr<cv::Mat> Solid(int rows, int cols, unsigned char r, unsigned char g, unsigned char b) {
  return std::make_shared<cv::Mat>(rows, cols, CV_8UC3, cv::Scalar(r, g, b));
}

// An empty result means that nothing was thrown. Other exception types pass through and fail the
// test.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const caffe::EngineError& e) {
    return e.what();
  }
  return "";
}

TEST(ImageData, DatumHoldsThePlanesInReverseByteOrder) {
  cv::Mat image(2, 2, CV_8UC3);
  unsigned char v = 1;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      image.at<cv::Vec3b>(y, x) =
          cv::Vec3b(v, static_cast<unsigned char>(v + 1), static_cast<unsigned char>(v + 2));
      // The pixels start at 1, 11, 21 and 31 and count up by one inside, so all twelve bytes
      // differ and a misplaced one shows.
      v = static_cast<unsigned char>(v + 10);
    }
  }
  caffe::Datum datum;
  ASSERT_TRUE(caffe::ReadImageToDatum(image, 0, 0, &datum));
  EXPECT_EQ(datum.channels(), 3);
  EXPECT_EQ(datum.height(), 2);
  EXPECT_EQ(datum.width(), 2);
  EXPECT_EQ(datum.label(), 0);
  // Plane 0 is byte 2 of each pixel, row by row: 3, 13, 23, 33. Byte 1 and then byte 0 follow.
  const std::string expected = {3, 13, 23, 33, 2, 12, 22, 32, 1, 11, 21, 31};
  EXPECT_EQ(datum.data(), expected);
  // One channel is refused through the return value, not by an exception.
  EXPECT_FALSE(caffe::ReadImageToDatum(cv::Mat(2, 2, CV_8UC1), 0, 0, &datum));
}

TEST(ImageData, EmptyListGivesAZeroImageOfTheRequestedSize) {
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  Net<float> net(DataNet(2, 24, 32), {});
  net.Forward();
  const Blob<float>& data = *net.blob_by_name("data");
  EXPECT_EQ(data.num(), 2);
  EXPECT_EQ(data.channels(), 3);
  EXPECT_EQ(data.height(), 24);
  EXPECT_EQ(data.width(), 32);
  for (int i = 0; i < data.count(); ++i) ASSERT_EQ(data.cpu_data()[i], 0.f);
  const Blob<float>& label = *net.blob_by_name("label");
  for (int i = 0; i < label.count(); ++i) EXPECT_EQ(label.cpu_data()[i], 0.f);
}

TEST(ImageData, SetUpChecks) {
  EXPECT_THAT(ErrorOf([] { Net<float> net(DataNet(1, 0, 0), {}); }), HasSubstr("datum_height_ > crop_size"));
  // Only one of the two sizes is given, which is an error of its own, apart from giving neither.
  EXPECT_THAT(ErrorOf([] { Net<float> net(DataNet(1, 10, 0), {}); }),
              HasSubstr("requires new_height and new_width to be set at the same time"));
  EXPECT_THAT(ErrorOf([] { Net<float> net(DataNet(1, 0, 0), {std::make_shared<cv::Mat>(4, 4, CV_8UC1)}); }),
              HasSubstr("8-bit with three channels"));
}

// Batches walk the list cyclically: 3 images in batches of 4 give 0 1 2 0, then 1 2 0 1.
TEST(ImageData, BatchesWrapAroundTheList) {
  Net<float>::ImageList images = {Solid(3, 3, 0, 0, 10), Solid(3, 3, 0, 0, 20), Solid(3, 3, 0, 0, 30)};
  Net<float> net(DataNet(4, 0, 0), images);
  const int expected[2][4] = {{10, 20, 30, 10}, {20, 30, 10, 20}};
  for (const auto& batch : expected) {
    net.Forward();
    const Blob<float>& data = *net.blob_by_name("data");
    for (int item = 0; item < 4; ++item) {
      // Plane 0 holds byte 2 of each pixel, the only non-zero one here.
      EXPECT_EQ(data.data_at(item, 0, 1, 1), float(batch[item])) << item;
      EXPECT_EQ(data.data_at(item, 2, 1, 1), 0.f);
    }
  }
}

TEST(ImageData, AnImageOfAnotherSizeIsRefusedAndNotCopied) {
  // The first image fixes the shape at 4 x 4. The second has 6 rows and 5 columns, and its error
  // reaches the caller from the Forward that would deliver it.
  Net<float>::ImageList images = {Solid(4, 4, 1, 2, 3), Solid(6, 5, 1, 2, 3)};
  Net<float> net(DataNet(1, 0, 0), images);
  net.Forward();  // image 0
  EXPECT_THAT(ErrorOf([&] { net.Forward(); }), HasSubstr("the layer takes 3 x 4 x 4"));
  // With a resize every image fits.
  Net<float> resized(DataNet(2, 4, 4), images);
  // A batch of 2 takes both images, and the second pass takes them again after the wrap.
  resized.Forward();
  resized.Forward();
}

TEST(ImageData, MeanScaleAndCentredCrop) {
  // The TEST phase centres the crop, here at offset (4 - 2) / 2 = 1; in training the offset is
  // random.
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  caffe::BlobProto mean;
  mean.set_num(1);
  mean.set_channels(3);
  mean.set_height(4);
  mean.set_width(4);
  // Plane 0 of the mean holds 0 to 15, which is 4 * y + x at each position, so a mean value read
  // from the wrong place changes the result.
  for (int i = 0; i < 48; ++i) mean.add_data(float(i));
  const std::string mean_path = WriteTempFile("mean.binaryproto", mean.SerializeAsString());
  auto image = std::make_shared<cv::Mat>(4, 4, CV_8UC3);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      image->at<cv::Vec3b>(y, x) = cv::Vec3b(0, 0, static_cast<unsigned char>(100 + 4 * y + x));
    }
  }
  Net<float> net(DataNet(1, 0, 0, "scale: 0.5 crop_size: 2 mean_file: \"" + mean_path + "\""), {image});
  net.Forward();
  const Blob<float>& data = *net.blob_by_name("data");
  ASSERT_EQ(data.height(), 2);
  // Centred crop: rows and columns 1..2 of plane 0.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const int index = (y + 1) * 4 + (x + 1);
      // The first cropped pixel has index 5: (105 - 5) * 0.5 = 50. Taking the mean from index 0
      // instead would give 52.5.
      EXPECT_EQ(data.data_at(0, 0, y, x), (float(100 + index) - float(index)) * 0.5f);
    }
  }
}

TEST(ImageData, RandSkipNeverPassesTheEndOfTheList) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    // With two images, a limit of 2 skips 0 or 1 and stays inside the list, while 7 skips up to 6
    // and can pass its end.
    for (int rand_skip : {2, 7}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " rand_skip " << rand_skip);
      caffe::Caffe::set_random_seed(seed);
      // Predicts the skip from the first output of a generator with the same seed, so the test
      // knows beforehand which outcome to expect.
      const unsigned int skip = std::mt19937(seed)() % static_cast<unsigned>(rand_skip);
      Net<float>::ImageList images = {Solid(2, 2, 0, 0, 1), Solid(2, 2, 0, 0, 2)};
      // Seeded right before the net is built, so that the layer's draw starts from the state the
      // prediction assumed.
      caffe::Caffe::set_random_seed(seed);
      const std::string error = ErrorOf([&] {
        Net<float> net(DataNet(1, 0, 0, "rand_skip: " + std::to_string(rand_skip)), images);
        net.Forward();
        // Image i holds the value i + 1, so after a skip of 1 the first batch shows 2.
        EXPECT_EQ(net.blob_by_name("data")->data_at(0, 0, 0, 0), float(skip + 1));
      });
      // The two images have indices 0 and 1, so a skip of 2 or more leaves none to start from and
      // must be reported.
      if (skip >= images.size()) {
        EXPECT_THAT(error, HasSubstr("Not enough points to skip"));
      } else {
        EXPECT_EQ(error, "");
      }
    }
  }
}

}  // namespace
}  // namespace tova_test
