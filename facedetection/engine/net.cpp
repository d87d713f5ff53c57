// Network construction (phase filtering, split insertion, set-up of every layer), weight copy,
// the first-run protocol, input reshaping and the forward passes.
#include "engine/net.h"

#include <algorithm>
#include <utility>

#include "engine/caffe.pb.h"
#include "engine/check.h"
#include "engine/common.h"
#include "engine/image_data_layer.h"
#include "engine/insert_splits.h"
#include "engine/io.h"
#include "engine/layer.h"

namespace caffe {

// Builds a runnable network from a definition and moves data through it layer by layer. Every
// constructor ends in Init, which filters the layers, inserts splits, wires blobs by name and sets
// up each layer in definition order. Weights are then matched to layers by name. A network runs
// either through Forward, or through one FirstRun followed by FF calls; firstRunPending_ decides
// which is allowed. The bottom and top vectors hold raw pointers into blobs_, which owns the
// storage, so all passes and reshapes work on the same blobs.
template <typename Dtype>
Net<Dtype>::Net(const NetParameter& param) {
  Init(param);
}

template <typename Dtype>
Net<Dtype>::Net(const std::string& param_file) {
  NetParameter param;
  ReadNetParamsFromTextFileOrDie(param_file, &param);
  Init(param);
}

template <typename Dtype>
Net<Dtype>::Net(DefinitionText text) {
  NetParameter param;
  ReadNetParamsFromTextOrDie(std::string(text.text), &param);
  Init(param);
}

// The image list and its flag are set before Init runs, because Init hands the images to the
// IMAGE_DATA layers while it creates them.
template <typename Dtype>
Net<Dtype>::Net(const NetParameter& param, ImageList images)
    : useActiveImages_(true), imagePtrs_(std::move(images)) {
  Init(param);
}

template <typename Dtype>
Net<Dtype>::~Net() = default;

template <typename Dtype>
void Net<Dtype>::Init(const NetParameter& in_param) {
  NetParameter filtered;
  // Filtering comes before split insertion, so the splits are worked out from the layers that
  // remain. Splits matter because AppendBottom lets each produced blob be consumed only once.
  FilterNet(in_param, &filtered);
  NetParameter param;
  InsertSplits(filtered, &param);
  name_ = param.name();
  // Each input takes four consecutive input_dim values: samples, channels, height and width. Two
  // inputs therefore need exactly eight.
  CHECK_EQ_OR_THROW(param.input_size() * 4, param.input_dim_size())
      << "Incorrect input blob dimension specifications.";
  std::set<std::string> available_blobs;
  std::map<std::string, int> blob_name_to_idx;
  for (int input_id = 0; input_id < param.input_size(); ++input_id) {
    AppendTop(param, -1, input_id, &available_blobs, &blob_name_to_idx);
  }
  // The first input's declared size becomes the upper limit for AlterInputShape. Without inputs
  // both limits stay 0.
  if (!net_input_blobs_.empty()) {
    declaredWidth_ = net_input_blobs_[0]->width();
    declaredHeight_ = net_input_blobs_[0]->height();
  }
  const int num_layers = param.layers_size();
  // The per-layer vectors get their full length first, because AppendBottom and AppendTop index
  // them by layer_id.
  bottom_vecs_.resize(num_layers);
  top_vecs_.resize(num_layers);
  bottom_id_vecs_.resize(num_layers);
  top_id_vecs_.resize(num_layers);
  for (int layer_id = 0; layer_id < num_layers; ++layer_id) {
    const LayerParameter& layer_param = param.layers(layer_id);
    layers_.push_back(GetLayer<Dtype>(layer_param));
    layer_names_.push_back(layer_param.name());
    // The images must reach the layer before SetUp below. The cast relies on GetLayer returning an
    // ImageDataLayer for this type.
    if (useActiveImages_ && layer_param.type() == LayerParameter::IMAGE_DATA) {
      static_cast<ImageDataLayer<Dtype>*>(layers_.back().get())->activeImagePtrs_ = imagePtrs_;
    }
    // A layer needs a backward pass if it is forced, if one of its bottoms needs it, or if it has
    // a blob with a learning rate above 0. The flag then spreads to its tops, and so to later
    // layers.
    bool need_backward = param.force_backward();
    for (int bottom_id = 0; bottom_id < layer_param.bottom_size(); ++bottom_id) {
      const int blob_id = AppendBottom(param, layer_id, bottom_id, &available_blobs, &blob_name_to_idx);
      need_backward = need_backward || blob_need_backward_[blob_id];
    }
    for (int top_id = 0; top_id < layer_param.top_size(); ++top_id) {
      AppendTop(param, layer_id, top_id, &available_blobs, &blob_name_to_idx);
    }
    // SetUp runs once this layer's bottoms and tops are wired. Earlier layers have already been
    // set up, so their output blobs come before it in the same order as in a forward pass.
    layers_[layer_id]->SetUp(bottom_vecs_[layer_id], &top_vecs_[layer_id]);
    const int num_param_blobs = static_cast<int>(layers_[layer_id]->blobs().size());
    const int blobs_lr_size = layer_param.blobs_lr_size();
    CHECK_OR_THROW(blobs_lr_size == num_param_blobs || blobs_lr_size == 0)
        << "Incorrect blobs lr size: should be either 0 or the same as the number of the "
        << "layer's parameter blobs (layer " << layer_param.name() << ").";
    // With no rates listed, parameter blobs count as trainable, which agrees with the default rate
    // of 1 stored in params_lr_ below.
    if (blobs_lr_size) {
      for (float lr : layer_param.blobs_lr()) need_backward = need_backward || lr > 0;
    } else if (num_param_blobs) {
      need_backward = true;
    }
    const int weight_decay_size = layer_param.weight_decay_size();
    CHECK_OR_THROW(weight_decay_size == num_param_blobs || weight_decay_size == 0)
        << "Incorrect weight_decay size: should be either 0 or the same as the number of the "
        << "layer's parameter blobs (layer " << layer_param.name() << ").";
    layer_need_backward_.push_back(need_backward);
    if (need_backward) {
      for (int top_blob : top_id_vecs_[layer_id]) blob_need_backward_[top_blob] = true;
    }
    // Only the first convolution is recorded. Its response buffer is sized here from the top that
    // SetUp has just shaped; FirstRun resizes it again to the shape it really ran at.
    if (firstConvLayerIndex_ < 0 && layer_param.type() == LayerParameter::CONVOLUTION) {
      firstConvLayerIndex_ = layer_id;
      firstRunOutput_.assign(static_cast<size_t>(top_vecs_[layer_id][0]->count()), Dtype(0));
    }
  }
  // Names still available were produced but never consumed, so they are the network's outputs. The
  // set is sorted, so outputs come in alphabetical order of blob name, not in layer order.
  for (const std::string& blob_name : available_blobs) {
    const int blob_id = blob_name_to_idx[blob_name];
    net_output_blobs_.push_back(blobs_[blob_id].get());
    net_output_blob_indices_.push_back(blob_id);
  }
  for (size_t i = 0; i < blob_names_.size(); ++i) blob_names_index_[blob_names_[i]] = int(i);
  for (size_t i = 0; i < layer_names_.size(); ++i) {
    layer_names_index_.emplace(layer_names_[i], int(i));  // the first layer of a name wins
  }
  // Parameters are flattened in layer order, and the three vectors stay parallel: entry i of the
  // rates and decays belongs to params_[i]. A missing rate or decay becomes 1.
  for (int layer_id = 0; layer_id < num_layers; ++layer_id) {
    const LayerParameter& layer_param = param.layers(layer_id);
    const auto& layer_blobs = layers_[layer_id]->blobs();
    for (size_t j = 0; j < layer_blobs.size(); ++j) {
      params_.push_back(layer_blobs[j]);
      params_lr_.push_back(layer_param.blobs_lr_size() ? layer_param.blobs_lr(int(j)) : 1.f);
      params_weight_decay_.push_back(layer_param.weight_decay_size() ? layer_param.weight_decay(int(j))
                                                                     : 1.f);
    }
  }
}

// Registers one output blob of a layer, or a network input when layer_id is -1. It either reuses
// the bottom's blob or creates a new one, and in both cases the name becomes available to later
// layers.
template <typename Dtype>
void Net<Dtype>::AppendTop(const NetParameter& param, int layer_id, int top_id,
                           std::set<std::string>* available_blobs,
                           std::map<std::string, int>* blob_name_to_idx) {
  const LayerParameter* layer_param = layer_id >= 0 ? &param.layers(layer_id) : nullptr;
  const std::string& blob_name = layer_param ? layer_param->top(top_id) : param.input(top_id);
  // Only a top with the same name as the bottom at the same position counts as in place. A layer
  // with bottoms {a, b} and tops {b, a} fails the duplicate check below instead.
  if (layer_param && layer_param->bottom_size() > top_id && blob_name == layer_param->bottom(top_id)) {
    // In-place computation: the top is the bottom's blob.
    const int blob_id = (*blob_name_to_idx)[blob_name];
    top_vecs_[layer_id].push_back(blobs_[blob_id].get());
    top_id_vecs_[layer_id].push_back(blob_id);
  } else {
    CHECK_OR_THROW(blob_name_to_idx->find(blob_name) == blob_name_to_idx->end())
        << "Duplicate blobs produced by multiple sources: " << blob_name;
    auto blob = std::make_shared<Blob<Dtype>>();
    // The id is the index the blob is about to get, so it must be read before the push_back.
    // blobs_, blob_names_ and blob_need_backward_ grow together and share this index.
    const int blob_id = static_cast<int>(blobs_.size());
    blobs_.push_back(blob);
    blob_names_.push_back(blob_name);
    blob_need_backward_.push_back(param.force_backward());
    (*blob_name_to_idx)[blob_name] = blob_id;
    if (layer_id == -1) {
      const int n = param.input_dim(top_id * 4);
      const int c = param.input_dim(top_id * 4 + 1);
      const int h = param.input_dim(top_id * 4 + 2);
      const int w = param.input_dim(top_id * 4 + 3);
      CHECK_OR_THROW(n > 0 && c > 0 && h > 0 && w > 0)
          << "input " << blob_name << " needs positive dimensions, not " << n << " x " << c << " x " << h
          << " x " << w;
      // Inputs get their shape here because no layer's SetUp produces them.
      blob->Reshape(n, c, h, w);
      net_input_blob_indices_.push_back(blob_id);
      net_input_blobs_.push_back(blob.get());
      auto twin = std::make_shared<Blob<unsigned char>>(n, c, h, w);
      netInputBlobsU8_.push_back(twin.get());
      inputBlobsU8_.push_back(std::move(twin));
    } else {
      top_id_vecs_[layer_id].push_back(blob_id);
      // The raw pointer stays valid when blobs_ grows, since only the shared pointers move, not
      // the blobs they own.
      top_vecs_[layer_id].push_back(blob.get());
    }
  }
  // For an in-place layer this puts back the name that AppendBottom removed, so the next layer can
  // consume the updated blob.
  available_blobs->insert(blob_name);
}

// Connects one bottom to the blob an earlier layer or input produced, and returns its id so Init
// can read its backward flag. A name that was never produced, is produced only later, or has
// already been consumed is refused.
template <typename Dtype>
int Net<Dtype>::AppendBottom(const NetParameter& param, int layer_id, int bottom_id,
                             std::set<std::string>* available_blobs,
                             std::map<std::string, int>* blob_name_to_idx) {
  const LayerParameter& layer_param = param.layers(layer_id);
  const std::string& blob_name = layer_param.bottom(bottom_id);
  CHECK_OR_THROW(available_blobs->count(blob_name) == 1)
      << "Unknown blob input " << blob_name << " (at index " << bottom_id << ") to layer "
      << layer_param.name();
  const int blob_id = (*blob_name_to_idx)[blob_name];
  bottom_vecs_[layer_id].push_back(blobs_[blob_id].get());
  bottom_id_vecs_[layer_id].push_back(blob_id);
  // Removing the name enforces the single consumer and leaves just the unconsumed blobs as
  // outputs.
  available_blobs->erase(blob_name);
  return blob_id;
}

// Builds the filtered definition from the network's own state if it has one, otherwise from the
// global phase with the state's default level and stages.
template <typename Dtype>
void Net<Dtype>::FilterNet(const NetParameter& param, NetParameter* param_filtered) {
  NetState state;
  if (param.has_state()) {
    state = param.state();
  } else {
    state.set_phase(Caffe::phase() == Caffe::TRAIN ? TRAIN : TEST);
  }
  // Copying everything and then clearing the layers keeps the name, inputs and other settings; the
  // surviving layers are added back in their original order.
  param_filtered->CopyFrom(param);
  param_filtered->clear_layers();
  for (const LayerParameter& layer : param.layers()) {
    const std::string& layer_name = layer.name();
    CHECK_OR_THROW(layer.include_size() == 0 || layer.exclude_size() == 0)
        << "Specify either include rules or exclude rules; not both (layer " << layer_name << ").";
    // Without include rules a layer is in unless an exclude rule is met; with them it is in
    // only when one is met.
    bool include = layer.include_size() == 0;
    for (const NetStateRule& rule : layer.exclude()) {
      if (StateMeetsRule(state, rule, layer_name)) include = false;
    }
    for (const NetStateRule& rule : layer.include()) {
      if (StateMeetsRule(state, rule, layer_name)) include = true;
    }
    if (include) param_filtered->add_layers()->CopyFrom(layer);
  }
}

// All conditions present in a rule must hold together, and a rule with none matches every state.
// With min_level 1 and max_level 3, levels 1 to 3 pass. Every listed stage must be in the state
// and no not_stage may be.
template <typename Dtype>
bool Net<Dtype>::StateMeetsRule(const NetState& state, const NetStateRule& rule, const std::string&) {
  if (rule.has_phase() && rule.phase() != state.phase()) return false;
  if (rule.has_min_level() && state.level() < rule.min_level()) return false;
  if (rule.has_max_level() && state.level() > rule.max_level()) return false;
  for (const std::string& stage : rule.stage()) {
    if (std::find(state.stage().begin(), state.stage().end(), stage) == state.stage().end()) {
      return false;
    }
  }
  for (const std::string& stage : rule.not_stage()) {
    if (std::find(state.stage().begin(), state.stage().end(), stage) != state.stage().end()) {
      return false;
    }
  }
  return true;
}

template <typename Dtype>
void Net<Dtype>::CopyTrainedLayersFrom(const NetParameter& in_param) {
  NetParameter upgraded;
  const NetParameter* param = &in_param;
  // The caller's record is const, so an older layout is upgraded in a copy, and only when needed.
  if (NetNeedsUpgrade(in_param)) {
    upgraded.CopyFrom(in_param);
    UpgradeNetAsNeeded("weights", &upgraded);
    param = &upgraded;
  }
  // Pairs of (source layer, target layer), all checked before anything is copied.
  std::vector<std::pair<int, int>> matches;
  for (int i = 0; i < param->layers_size(); ++i) {
    const LayerParameter& source = param->layers(i);
    const auto target = std::find(layer_names_.begin(), layer_names_.end(), source.name());
    // Source layers unknown to this network are skipped, and network layers missing from the
    // weight record keep their current values.
    if (target == layer_names_.end()) continue;
    const int target_id = static_cast<int>(target - layer_names_.begin());
    const auto& target_blobs = layers_[target_id]->blobs();
    CHECK_EQ_OR_THROW(static_cast<int>(target_blobs.size()), source.blobs_size())
        << "Incompatible number of blobs for layer " << source.name();
    for (int j = 0; j < source.blobs_size(); ++j) {
      const BlobProto& b = source.blobs(j);
      const Blob<Dtype>& t = *target_blobs[j];
      CHECK_OR_THROW(t.num() == b.num() && t.channels() == b.channels() && t.height() == b.height() &&
                     t.width() == b.width())
          << "layer " << source.name() << " blob " << j << ": weight file has " << b.num() << " x "
          << b.channels() << " x " << b.height() << " x " << b.width() << ", the network " << t.num() << " x "
          << t.channels() << " x " << t.height() << " x " << t.width();
      // The declared shape and the number of stored values are separate fields, so a matching
      // shape alone does not prove that the data is complete.
      CHECK_EQ_OR_THROW(b.data_size(), t.count())
          << "layer " << source.name() << " blob " << j << ": wrong number of values";
    }
    matches.emplace_back(i, target_id);
  }
  for (const auto& [source_id, target_id] : matches) {
    const LayerParameter& source = param->layers(source_id);
    auto& target_blobs = layers_[target_id]->blobs();
    for (int j = 0; j < source.blobs_size(); ++j) target_blobs[j]->FromProto(source.blobs(j));
    // PrepareForward runs after all of the layer's blobs have been replaced, so whatever it
    // derives comes from the complete new set.
    layers_[target_id]->PrepareForward();
  }
}

template <typename Dtype>
void Net<Dtype>::CopyTrainedLayersFrom(const std::string& trained_filename) {
  NetParameter param;
  ReadNetParamsFromBinaryFileOrDie(trained_filename, &param);
  CopyTrainedLayersFrom(param);
}

// Writes the network as it stands: input sizes are the current ones, so a preceding
// AlterInputShape shows, and the layers are those left after filtering and split insertion.
template <typename Dtype>
void Net<Dtype>::ToProto(NetParameter* param) const {
  param->Clear();
  param->set_name(name_);
  for (size_t i = 0; i < net_input_blob_indices_.size(); ++i) {
    param->add_input(blob_names_[net_input_blob_indices_[i]]);
    const Blob<Dtype>& b = *net_input_blobs_[i];
    param->add_input_dim(b.num());
    param->add_input_dim(b.channels());
    param->add_input_dim(b.height());
    param->add_input_dim(b.width());
  }
  for (const auto& layer : layers_) layer->ToProto(param->add_layers());
}

// Runs layers first to last, both included, in definition order, so each bottom is filled before
// it is read. An empty range does nothing, as with ForwardLayers(1, 0) in a network of one layer.
template <typename Dtype>
void Net<Dtype>::ForwardLayers(int first, int last) {
  for (int i = first; i <= last; ++i) layers_[i]->Forward(bottom_vecs_[i], &top_vecs_[i]);
}

// Fills the first input with 100 and runs only as far as the first convolution, whose response is
// kept for FF. Without a convolution the whole network runs and nothing is stored. The input blob
// keeps the constant afterwards, so the caller must write real data before FF.
template <typename Dtype>
void Net<Dtype>::FirstRun() {
  CHECK_OR_THROW(firstRunPending_) << "Invoke FirstRun() twice";
  CHECK_OR_THROW(!net_input_blobs_.empty()) << "FirstRun needs a network with an input";
  Blob<Dtype>& input = *net_input_blobs_[0];
  std::fill_n(input.mutable_cpu_data(), input.count(), Dtype(100));
  const int last = static_cast<int>(layers_.size()) - 1;
  if (firstConvLayerIndex_ < 0) {
    ForwardLayers(0, last);
    firstRunPending_ = false;
    return;
  }
  ForwardLayers(0, firstConvLayerIndex_);
  const Blob<Dtype>& top = *top_vecs_[firstConvLayerIndex_][0];
  firstRunOutput_.resize(static_cast<size_t>(top.count()));
  const Dtype* values = top.cpu_data();
  // The response is stored negated and FF subtracts it, which adds it back. A response of 7 is
  // stored as -7, and an FF output of 3 becomes 3 - (-7) = 10.
  for (int k = 0; k < top.count(); ++k) firstRunOutput_[k] = -values[k];
  // FF needs this shape to find values in the buffer once the input has been shrunk.
  firstRunShape_[0] = top.num();
  firstRunShape_[1] = top.channels();
  firstRunShape_[2] = top.height();
  firstRunShape_[3] = top.width();
  // The flag is cleared last, so a layer that throws leaves FirstRun still to be done.
  firstRunPending_ = false;
}

// Runs layer 0, corrects its output with the stored response, then runs the rest. The correction
// has to come between the two, since layer 1 reads the corrected blob. The returned pointers refer
// to the network's own blobs, which the next run overwrites.
template <typename Dtype>
const typename Net<Dtype>::BlobVec& Net<Dtype>::FF() {
  CHECK_OR_THROW(!firstRunPending_) << "Invoke FirstRun() before FF ";
  CHECK_EQ_OR_THROW(firstConvLayerIndex_, 0) << "First Layer Should be Conv Layer.";
  Blob<Dtype>& top = *top_vecs_[0][0];
  const int stored_c = firstRunShape_[1];
  const int stored_h = firstRunShape_[2];
  const int stored_w = firstRunShape_[3];
  // These bounds keep every read below inside firstRunOutput_. Channels must match exactly, while
  // samples, rows and columns may be fewer.
  CHECK_OR_THROW(top.num() <= firstRunShape_[0] && top.channels() == stored_c && top.height() <= stored_h &&
                 top.width() <= stored_w)
      << "FF: the first layer's output (" << top.num() << " x " << top.channels() << " x " << top.height()
      << " x " << top.width() << ") is larger than at FirstRun";
  ForwardLayers(0, 0);
  // The stored response keeps the layout of the size FirstRun ran at: take the value of the
  // same sample, channel, row and column.
  Dtype* data = top.mutable_cpu_data();
  for (int n = 0; n < top.num(); ++n) {
    for (int c = 0; c < top.channels(); ++c) {
      for (int y = 0; y < top.height(); ++y) {
        // With a stored shape of 1 x 16 x 100 x 100, channel 2, row 5 starts at (2 * 100 + 5) *
        // 100 = 20500. In a top shrunk to 60 x 80 the same row starts at (2 * 60 + 5) * 80 =
        // 10000, so the two offsets are computed separately.
        const Dtype* stored =
            firstRunOutput_.data() + ((static_cast<long>(n) * stored_c + c) * stored_h + y) * stored_w;
        Dtype* row = data + top.offset(n, c, y);
        for (int x = 0; x < top.width(); ++x) row[x] = row[x] - stored[x];
      }
    }
  }
  ForwardLayers(1, static_cast<int>(layers_.size()) - 1);
  return net_output_blobs_;
}

// Runs all layers without the correction, and is allowed only while FirstRun has not completed.
template <typename Dtype>
const typename Net<Dtype>::BlobVec& Net<Dtype>::Forward() {
  CHECK_OR_THROW(firstRunPending_) << "Should not Invoke FirstRun() before FF ";
  ForwardLayers(0, static_cast<int>(layers_.size()) - 1);
  return net_output_blobs_;
}

// Reshapes the first input and its 8-bit twin, then lets each layer adjust in forward order, so a
// layer sees bottoms that earlier layers have already altered. It may throw partway with shapes
// mixed; AlterInputShape handles that.
template <typename Dtype>
void Net<Dtype>::ApplyInputShape(int width, int height) {
  Blob<unsigned char>& input_u8 = *netInputBlobsU8_[0];
  input_u8.AlterShape(input_u8.num(), input_u8.channels(), height, width);
  Blob<Dtype>& input = *net_input_blobs_[0];
  input.AlterShape(input.num(), input.channels(), height, width);
  for (size_t i = 0; i < layers_.size(); ++i) {
    layers_[i]->AlterInputShape(width, height, bottom_vecs_[i], &top_vecs_[i]);
  }
}

template <typename Dtype>
void Net<Dtype>::AlterInputShape(int new_width, int new_height) {
  CHECK_OR_THROW(!net_input_blobs_.empty()) << "AlterInputShape needs a network with an input";
  CHECK_OR_THROW(new_width > 0 && new_height > 0)
      << "AlterInputShape, new size " << new_width << " x " << new_height << " is empty";
  // The limit is the declared size, not the current one, so a network declared at 640 and shrunk
  // to 320 may go back up to 640.
  CHECK_LE_OR_THROW(new_width, declaredWidth_) << "AlterInputShape, new size should be smaller.";
  CHECK_LE_OR_THROW(new_height, declaredHeight_) << "AlterInputShape, new size should be smaller.";
  // The current size is read before the try block, because ApplyInputShape changes the input first
  // and the old values would be lost.
  const int old_width = net_input_blobs_[0]->width();
  const int old_height = net_input_blobs_[0]->height();
  try {
    ApplyInputShape(new_width, new_height);
  } catch (...) {
    // A layer refused the size: every shape goes back to the one that worked.
    ApplyInputShape(old_width, old_height);
    throw;
  }
}

template <typename Dtype>
bool Net<Dtype>::has_blob(const std::string& blob_name) const {
  return blob_names_index_.count(blob_name) > 0;
}

// The returned pointer shares ownership, so the blob outlives the network if the caller keeps it.
// Its contents still change with each run.
template <typename Dtype>
std::shared_ptr<Blob<Dtype>> Net<Dtype>::blob_by_name(const std::string& blob_name) const {
  auto found = blob_names_index_.find(blob_name);
  return found == blob_names_index_.end() ? nullptr : blobs_[found->second];
}

template <typename Dtype>
bool Net<Dtype>::has_layer(const std::string& layer_name) const {
  return layer_names_index_.count(layer_name) > 0;
}

template <typename Dtype>
std::shared_ptr<Layer<Dtype>> Net<Dtype>::layer_by_name(const std::string& layer_name) const {
  auto found = layer_names_index_.find(layer_name);
  return found == layer_names_index_.end() ? nullptr : layers_[found->second];
}

// The member definitions are in this source file, so another element type needs its own
// instantiation here to link.
template class Net<float>;

}  // namespace caffe
