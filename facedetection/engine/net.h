// Net: a network built from a definition (file, text in memory or parsed record), its blobs and
// layers, trained weights copied in by layer name, and the forward passes the detector runs.
//
// Threads: a network holds its shape and every intermediate result, so one thread at a time may
// use it. Failures: every refused call throws caffe::EngineError and leaves the network as it
// was (shapes, buffers and first-run state).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/blob.h"
#include "engine/common.h"

namespace cv {
class Mat;
}

namespace caffe {

class NetParameter;
class NetState;
class NetStateRule;
class LayerParameter;
template <typename Dtype>
class Layer;

// Tells the constructor from definition text apart from the one that takes a file name.
struct DefinitionText {
  std::string_view text;
};

template <typename Dtype>
class Net {
 public:
  using BlobVec = std::vector<Blob<Dtype>*>;
  using ImageList = std::vector<std::shared_ptr<cv::Mat>>;

  explicit Net(const NetParameter& param);
  // Reads the definition text file at the path.
  explicit Net(const std::string& param_file);
  // Parses the definition text itself.
  explicit Net(DefinitionText text);
  // Hands the images to every IMAGE_DATA layer of the definition, which reads them in place
  // of image files.
  Net(const NetParameter& param, ImageList images);
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Copies the blobs of every layer the weight record names into the layer of that name, then
  // calls its PrepareForward. Every matched layer is checked (blob count and shapes) before any
  // value is copied, so a weight file that does not fit changes nothing.
  void CopyTrainedLayersFrom(const NetParameter& param);
  // Reads a binary weight file ("File not found: " when it cannot be opened).
  void CopyTrainedLayersFrom(const std::string& trained_filename);
  void ToProto(NetParameter* param) const;

  // First-run protocol: FirstRun once, at the definition's input size, stores the first
  // convolution's response to the constant input 100; afterwards only FF runs the network,
  // adding that response to the first layer's output. A network that never had FirstRun runs
  // with Forward. Calling them out of turn throws.
  void FirstRun();
  const BlobVec& FF();
  const BlobVec& Forward();

  // Shrinks the first input to new_width x new_height (or grows it back, never above the
  // declared size) and every layer's output with it, without allocating.
  void AlterInputShape(int new_width, int new_height);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& layer_names() const { return layer_names_; }
  const std::vector<std::string>& blob_names() const { return blob_names_; }
  const std::vector<std::shared_ptr<Blob<Dtype>>>& blobs() const { return blobs_; }
  const std::vector<std::shared_ptr<Layer<Dtype>>>& layers() const { return layers_; }
  const std::vector<BlobVec>& bottom_vecs() const { return bottom_vecs_; }
  const std::vector<BlobVec>& top_vecs() const { return top_vecs_; }
  const std::vector<std::shared_ptr<Blob<Dtype>>>& params() const { return params_; }
  const std::vector<float>& params_lr() const { return params_lr_; }
  const std::vector<float>& params_weight_decay() const { return params_weight_decay_; }
  int num_inputs() const { return static_cast<int>(net_input_blobs_.size()); }
  int num_outputs() const { return static_cast<int>(net_output_blobs_.size()); }
  const BlobVec& input_blobs() const { return net_input_blobs_; }
  const BlobVec& output_blobs() const { return net_output_blobs_; }
  // The 8-bit twins of the inputs, same shapes; their storage is allocated only when touched.
  const std::vector<Blob<unsigned char>*>& input_blobs_u8() const { return netInputBlobsU8_; }
  bool has_blob(const std::string& blob_name) const;
  // Null when no blob has that name.
  std::shared_ptr<Blob<Dtype>> blob_by_name(const std::string& blob_name) const;
  bool has_layer(const std::string& layer_name) const;
  std::shared_ptr<Layer<Dtype>> layer_by_name(const std::string& layer_name) const;

  bool firstRunPending() const { return firstRunPending_; }
  int firstConvLayerIndex() const { return firstConvLayerIndex_; }
  int declaredInputWidth() const { return declaredWidth_; }
  int declaredInputHeight() const { return declaredHeight_; }

  // Drops the layers whose include/exclude rules the state does not meet.
  static void FilterNet(const NetParameter& param, NetParameter* param_filtered);
  static bool StateMeetsRule(const NetState& state, const NetStateRule& rule, const std::string& layer_name);

 private:
  void Init(const NetParameter& param);
  void AppendTop(const NetParameter& param, int layer_id, int top_id, std::set<std::string>* available_blobs,
                 std::map<std::string, int>* blob_name_to_idx);
  int AppendBottom(const NetParameter& param, int layer_id, int bottom_id,
                   std::set<std::string>* available_blobs, std::map<std::string, int>* blob_name_to_idx);
  void ForwardLayers(int first, int last);
  void ApplyInputShape(int width, int height);

  std::string name_;
  std::vector<std::shared_ptr<Layer<Dtype>>> layers_;
  std::vector<std::string> layer_names_;
  std::map<std::string, int> layer_names_index_;
  std::vector<bool> layer_need_backward_;
  std::vector<std::shared_ptr<Blob<Dtype>>> blobs_;
  std::vector<std::string> blob_names_;
  std::map<std::string, int> blob_names_index_;
  std::vector<bool> blob_need_backward_;
  std::vector<BlobVec> bottom_vecs_;
  std::vector<std::vector<int>> bottom_id_vecs_;
  std::vector<BlobVec> top_vecs_;
  std::vector<std::vector<int>> top_id_vecs_;
  std::vector<int> net_input_blob_indices_;
  std::vector<int> net_output_blob_indices_;
  BlobVec net_input_blobs_;
  BlobVec net_output_blobs_;
  std::vector<std::shared_ptr<Blob<Dtype>>> params_;
  std::vector<float> params_lr_;
  std::vector<float> params_weight_decay_;

  std::vector<std::shared_ptr<Blob<unsigned char>>> inputBlobsU8_;
  std::vector<Blob<unsigned char>*> netInputBlobsU8_;
  bool firstRunPending_ = true;
  int firstConvLayerIndex_ = -1;
  std::vector<Dtype> firstRunOutput_;
  int firstRunShape_[4] = {0, 0, 0, 0};  // layer output shape when FirstRun stored it
  int declaredWidth_ = 0;
  int declaredHeight_ = 0;

  bool useActiveImages_ = false;
  ImageList imagePtrs_;
};

}  // namespace caffe
