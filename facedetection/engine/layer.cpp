// The layer base and the factory that maps a definition's layer type to its class.
#include "engine/layer.h"

#include "engine/check.h"
#include "engine/common.h"
#include "engine/image_data_layer.h"
#include "engine/layers.h"

namespace caffe {

// Holds what all layers share: loading and saving parameter blobs, choosing the CPU or GPU pass,
// and creating a layer from its definition. GetLayer builds the class for the type, and this
// constructor turns any stored blobs into live ones in the same order. A layer fresh from the
// factory still needs SetUp before Forward.
template <typename Dtype>
Layer<Dtype>::Layer(const LayerParameter& param) : layer_param_(param) {
  for (const BlobProto& proto : layer_param_.blobs()) {
    auto blob = std::make_shared<Blob<Dtype>>();
    blob->FromProto(proto);
    blobs_.push_back(std::move(blob));
  }
}

template <typename Dtype>
void Layer<Dtype>::ToProto(LayerParameter* param) const {
  param->CopyFrom(layer_param_);
  // The stored parameters still contain the blobs the layer was built from. Without clearing them,
  // a layer loaded with 2 blobs would be saved with 4, the old values first.
  param->clear_blobs();
  for (const auto& blob : blobs_) blob->ToProto(param->add_blobs());
}

template <typename Dtype>
Dtype Layer<Dtype>::Forward(const BlobVec& bottom, BlobVec* top) {
  // The mode is read on every call. A layer without its own GPU pass ends up in Forward_cpu either
  // way, through the base class's default.
  return Caffe::mode() == Caffe::GPU ? Forward_gpu(bottom, top) : Forward_cpu(bottom, top);
}

template <typename Dtype>
void Layer<Dtype>::Backward_cpu(const BlobVec&, const std::vector<bool>&, BlobVec*) {
  FAIL_OR_THROW() << "layer " << layer_param_.name() << ": this engine has no backward pass";
}

template <typename Dtype>
void Layer<Dtype>::CheckBlobCounts(const BlobVec& bottom, const BlobVec& top, int bottoms, int tops,
                                   const char* what) const {
  // Counts must match exactly; `what` only labels the message.
  CHECK_EQ_OR_THROW(static_cast<int>(bottom.size()), bottoms)
      << what << " Layer takes " << bottoms << " blob(s) as input (layer " << layer_param_.name() << ").";
  CHECK_EQ_OR_THROW(static_cast<int>(top.size()), tops)
      << what << " Layer takes " << tops << " blob(s) as output (layer " << layer_param_.name() << ").";
}

// Supporting a new type takes a case here as well as its class; a type without one throws, naming
// the type, its number and the layer.
template <typename Dtype>
std::shared_ptr<Layer<Dtype>> GetLayer(const LayerParameter& param) {
  switch (param.type()) {
    case LayerParameter::CONVOLUTION:
      return std::make_shared<ConvolutionLayer<Dtype>>(param);
    case LayerParameter::POOLING:
      return std::make_shared<PoolingLayer<Dtype>>(param);
    case LayerParameter::RELU:
      return std::make_shared<ReLULayer<Dtype>>(param);
    case LayerParameter::INNER_PRODUCT:
      return std::make_shared<InnerProductLayer<Dtype>>(param);
    case LayerParameter::LRN:
      return std::make_shared<LRNLayer<Dtype>>(param);
    case LayerParameter::CONCAT:
      return std::make_shared<ConcatLayer<Dtype>>(param);
    case LayerParameter::SPLIT:
      return std::make_shared<SplitLayer<Dtype>>(param);
    case LayerParameter::SOFTMAX:
      return std::make_shared<SoftmaxLayer<Dtype>>(param);
    case LayerParameter::IMAGE_DATA:
      return std::make_shared<ImageDataLayer<Dtype>>(param);
    default:
      FAIL_OR_THROW() << "Unknown layer type: " << LayerParameter::LayerType_Name(param.type()) << " ("
                      << static_cast<int>(param.type()) << ") of layer " << param.name();
  }
}

// The template bodies live in this source file, so other files can link only against the
// instantiations listed here, which are for float.
template class Layer<float>;
template std::shared_ptr<Layer<float>> GetLayer<float>(const LayerParameter& param);

}  // namespace caffe
