// Split-layer insertion: a blob that several layers read gets a SPLIT layer with one top each.
#pragma once

#include <string>

namespace caffe {

class NetParameter;

void InsertSplits(const NetParameter& param, NetParameter* param_split);

std::string SplitLayerName(const std::string& layer_name, const std::string& blob_name, int blob_idx);
std::string SplitBlobName(const std::string& layer_name, const std::string& blob_name, int blob_idx,
                          int split_idx);

}  // namespace caffe
