// Split-layer insertion, with the engine's names for split layers and their tops.
#include "engine/insert_splits.h"

#include <map>
#include <sstream>
#include <utility>

#include "engine/caffe.pb.h"
#include "engine/check.h"

namespace caffe {

namespace {

// Rewrites a network definition so that a blob read more than once is fanned out by a SPLIT layer
// with one top per reader. InsertSplits first walks the layers to link each bottom to the top that
// produced it and to count the readers, then walks them again to write the result. The two name
// functions keep both sides in step: ConfigureSplitLayer names the split's tops and InsertSplits
// gives the same names to the readers' bottoms.
void ConfigureSplitLayer(const std::string& layer_name, const std::string& blob_name, int blob_idx,
                         int split_count, LayerParameter* split) {
  split->Clear();
  split->add_bottom(blob_name);
  split->set_name(SplitLayerName(layer_name, blob_name, blob_idx));
  split->set_type(LayerParameter::SPLIT);
  for (int k = 0; k < split_count; ++k) {
    split->add_top(SplitBlobName(layer_name, blob_name, blob_idx, k));
  }
}

}  // namespace

// The result is cleared of layers before the input's layers are read, so param_split must be a
// different object from param.
void InsertSplits(const NetParameter& param, NetParameter* param_split) {
  param_split->CopyFrom(param);
  param_split->clear_layers();
  using Index = std::pair<int, int>;  // (layer, top or bottom), layer -1 for net inputs
  std::map<std::string, Index> blob_name_to_last_top_idx;
  std::map<Index, Index> bottom_idx_to_source_top_idx;
  std::map<Index, int> top_idx_to_bottom_count;
  std::map<Index, int> top_idx_to_bottom_split_idx;
  std::map<int, std::string> layer_idx_to_layer_name;
  layer_idx_to_layer_name[-1] = "input";
  for (int i = 0; i < param.input_size(); ++i) {
    blob_name_to_last_top_idx[param.input(i)] = Index(-1, i);
  }
  for (int i = 0; i < param.layers_size(); ++i) {
    const LayerParameter& layer = param.layers(i);
    layer_idx_to_layer_name[i] = layer.name();
    for (int j = 0; j < layer.bottom_size(); ++j) {
      const std::string& blob_name = layer.bottom(j);
      // Bottoms are looked up before this layer's own tops are registered, so a layer working in
      // place reads the earlier producer, and a layer must come after whatever it reads.
      auto found = blob_name_to_last_top_idx.find(blob_name);
      CHECK_OR_THROW(found != blob_name_to_last_top_idx.end())
          << "Unknown blob input " << blob_name << " to layer " << layer.name();
      bottom_idx_to_source_top_idx[Index(i, j)] = found->second;
      ++top_idx_to_bottom_count[found->second];
    }
    for (int j = 0; j < layer.top_size(); ++j) {
      // A reused name now points to its latest producer. With conv and an in-place relu both
      // writing "a", later readers count towards relu's top, and the split goes after relu.
      blob_name_to_last_top_idx[layer.top(j)] = Index(i, j);
    }
  }
  for (int i = 0; i < param.input_size(); ++i) {
    // A blob nobody reads has no entry, and the lookup yields 0, so it gets no split.
    const int split_count = top_idx_to_bottom_count[Index(-1, i)];
    if (split_count > 1) {
      ConfigureSplitLayer(layer_idx_to_layer_name[-1], param.input(i), i, split_count,
                          param_split->add_layers());
    }
  }
  for (int i = 0; i < param.layers_size(); ++i) {
    LayerParameter* layer = param_split->add_layers();
    layer->CopyFrom(param.layers(i));
    for (int j = 0; j < layer->bottom_size(); ++j) {
      const Index& top_idx = bottom_idx_to_source_top_idx[Index(i, j)];
      if (top_idx_to_bottom_count[top_idx] > 1) {
        // The counter gives each reader its own top in layer order: an input "data" with two
        // readers becomes data_input_0_split_0 and data_input_0_split_1.
        layer->set_bottom(j, SplitBlobName(layer_idx_to_layer_name[top_idx.first], layer->bottom(j),
                                           top_idx.second, top_idx_to_bottom_split_idx[top_idx]++));
      }
    }
    // The split follows its producer directly, which keeps it ahead of all its readers.
    for (int j = 0; j < layer->top_size(); ++j) {
      const int split_count = top_idx_to_bottom_count[Index(i, j)];
      if (split_count > 1) {
        ConfigureSplitLayer(layer_idx_to_layer_name[i], layer->top(j), j, split_count,
                            param_split->add_layers());
      }
    }
  }
}

std::string SplitLayerName(const std::string& layer_name, const std::string& blob_name, int blob_idx) {
  std::ostringstream name;
  name << blob_name << "_" << layer_name << "_" << blob_idx << "_split";
  return name.str();
}

std::string SplitBlobName(const std::string& layer_name, const std::string& blob_name, int blob_idx,
                          int split_idx) {
  std::ostringstream name;
  name << blob_name << "_" << layer_name << "_" << blob_idx << "_split_" << split_idx;
  return name.str();
}

}  // namespace caffe
