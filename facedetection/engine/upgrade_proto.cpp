// Upgrade of definitions and weight files written with the deprecated V0 layer form: padding
// layers fold into the convolution or pooling after them, and each V0 field moves to the
// parameter record of its layer type.
#include <map>
#include <string>

#include "engine/caffe.pb.h"
#include "engine/check.h"
#include "engine/common.h"
#include "engine/io.h"

namespace caffe {

namespace {

// Walks the layers in file order and drops each padding layer, writing its pad and its input blob
// into the layer that reads it. With a padding layer of pad 1 from "data" to "p" and a conv
// reading "p", only the conv remains, with pad 1 and bottom "data". Throws when a bottom has no
// earlier producer or a padding layer is used in a way that cannot be folded.
void UpgradeV0PaddingLayers(const NetParameter& param, NetParameter* upgraded) {
  upgraded->CopyFrom(param);
  upgraded->clear_layers();
  // Index in param, not in upgraded, of the latest layer to write each blob; -1 marks a network
  // input. The two indices drift apart once a padding layer has been left out.
  std::map<std::string, int> last_top;
  for (const std::string& input : param.input()) last_top[input] = -1;
  for (int i = 0; i < param.layers_size(); ++i) {
    const LayerParameter& connection = param.layers(i);
    const V0LayerParameter& layer = connection.layer();
    if (layer.type() != "padding") upgraded->add_layers()->CopyFrom(connection);
    for (int j = 0; j < connection.bottom_size(); ++j) {
      const std::string& blob_name = connection.bottom(j);
      auto found = last_top.find(blob_name);
      // Producers must be listed before their consumers, because only net inputs and the tops of
      // earlier layers are in the map.
      CHECK_OR_THROW(found != last_top.end()) << "Unknown blob input " << blob_name << " to layer " << j;
      // Network inputs have no producing layer, so there is nothing to fold, and -1 must not reach
      // param.layers().
      if (found->second < 0) continue;
      const LayerParameter& source = param.layers(found->second);
      if (source.layer().type() != "padding") continue;
      // This also rejects a padding layer fed by another padding layer, so pads never have to be
      // added up along a chain.
      CHECK_OR_THROW(layer.type() == "conv" || layer.type() == "pool")
          << "Padding layer input to non-convolutional / non-pooling layer type " << layer.type();
      CHECK_EQ_OR_THROW(connection.bottom_size(), 1) << "Conv Layer takes a single blob as input.";
      CHECK_EQ_OR_THROW(source.bottom_size(), 1) << "Padding Layer takes a single blob as input.";
      CHECK_EQ_OR_THROW(source.top_size(), 1) << "Padding Layer takes a single blob as output.";
      CHECK_GT_OR_THROW(upgraded->layers_size(), 0) << "padding layer without a consumer";
      // The consumer is a conv or pool here, so it was appended at the top of this iteration and
      // is the last layer in upgraded.
      LayerParameter* last = upgraded->mutable_layers(upgraded->layers_size() - 1);
      // The padding layer's value replaces any pad the consumer had of its own. It is still stored
      // in the V0 record; UpgradeV0LayerParameter moves it to the convolution or pooling
      // parameters.
      last->mutable_layer()->set_pad(source.layer().pad());
      last->set_bottom(j, source.bottom(0));
    }
    // Recorded after the bottoms are resolved, so a layer that writes its own input blob in place
    // still finds the earlier producer. A later writer of the same name replaces the earlier one.
    for (const std::string& top : connection.top()) last_top[top] = i;
  }
}

// Exact, case-sensitive lookup of the V0 type string. "padding" has no entry because those layers
// are gone before this is called.
LayerParameter::LayerType UpgradeV0LayerType(const std::string& type) {
  static const std::map<std::string, LayerParameter::LayerType> kTypes = {
      {"accuracy", LayerParameter::ACCURACY},
      {"bnll", LayerParameter::BNLL},
      {"concat", LayerParameter::CONCAT},
      {"conv", LayerParameter::CONVOLUTION},
      {"data", LayerParameter::DATA},
      {"dropout", LayerParameter::DROPOUT},
      {"euclidean_loss", LayerParameter::EUCLIDEAN_LOSS},
      {"flatten", LayerParameter::FLATTEN},
      {"hdf5_data", LayerParameter::HDF5_DATA},
      {"hdf5_output", LayerParameter::HDF5_OUTPUT},
      {"im2col", LayerParameter::IM2COL},
      {"images", LayerParameter::IMAGE_DATA},
      {"infogain_loss", LayerParameter::INFOGAIN_LOSS},
      {"innerproduct", LayerParameter::INNER_PRODUCT},
      {"lrn", LayerParameter::LRN},
      {"multinomial_logistic_loss", LayerParameter::MULTINOMIAL_LOGISTIC_LOSS},
      {"pool", LayerParameter::POOLING},
      {"relu", LayerParameter::RELU},
      {"sigmoid", LayerParameter::SIGMOID},
      {"softmax", LayerParameter::SOFTMAX},
      {"softmax_loss", LayerParameter::SOFTMAX_LOSS},
      {"split", LayerParameter::SPLIT},
      {"tanh", LayerParameter::TANH},
      {"window_data", LayerParameter::WINDOW_DATA},
  };
  auto found = kTypes.find(type);
  if (found != kTypes.end()) return found->second;
  // An unlisted name is logged and gives NONE instead of throwing.
  ENGINE_LOG << "Unknown layer name: " << type;
  return LayerParameter::NONE;
}

// Moves one V0 layer into the V1 form; false when a field has no place in its layer type.
bool UpgradeV0LayerParameter(const LayerParameter& v0, LayerParameter* out) {
  bool ok = true;
  // out is cleared before v0 is read, so the two must be different objects.
  out->Clear();
  for (const std::string& b : v0.bottom()) out->add_bottom(b);
  for (const std::string& t : v0.top()) out->add_top(t);
  if (!v0.has_layer()) return ok;
  const V0LayerParameter& l = v0.layer();
  // Here and below, only fields that are set get copied; an unset one stays unset in the new
  // record and keeps that record's default.
  if (l.has_name()) out->set_name(l.name());
  const std::string& type = l.type();
  if (l.has_type()) out->set_type(UpgradeV0LayerType(type));
  // Trained blobs move along with the settings, so weight files take the same path as definitions.
  for (const BlobProto& blob : l.blobs()) out->add_blobs()->CopyFrom(blob);
  for (float lr : l.blobs_lr()) out->add_blobs_lr(lr);
  for (float decay : l.weight_decay()) out->add_weight_decay(decay);

  const bool conv = type == "conv";
  const bool pool = type == "pool";
  const bool ip = type == "innerproduct";
  const bool data = type == "data";
  const bool images = type == "images";
  // Reports a set field that the layer type cannot hold. The field is dropped and the result
  // becomes false, but conversion goes on, so one pass logs every misplaced field.
  auto unknown = [&](const char* field) {
    ENGINE_LOG << "Unknown parameter " << field << " for layer type " << type;
    ok = false;
  };
  if (l.has_num_output()) {
    // The mutable_ accessors create the parameter record they return, so each is called only in
    // the branch for its own type; other layers do not gain empty records.
    if (conv)
      out->mutable_convolution_param()->set_num_output(l.num_output());
    else if (ip)
      out->mutable_inner_product_param()->set_num_output(l.num_output());
    else
      unknown("num_output");
  }
  if (l.has_biasterm()) {
    if (conv)
      out->mutable_convolution_param()->set_bias_term(l.biasterm());
    else if (ip)
      out->mutable_inner_product_param()->set_bias_term(l.biasterm());
    else
      unknown("biasterm");
  }
  if (l.has_weight_filler()) {
    if (conv)
      out->mutable_convolution_param()->mutable_weight_filler()->CopyFrom(l.weight_filler());
    else if (ip)
      out->mutable_inner_product_param()->mutable_weight_filler()->CopyFrom(l.weight_filler());
    else
      unknown("weight_filler");
  }
  if (l.has_bias_filler()) {
    if (conv)
      out->mutable_convolution_param()->mutable_bias_filler()->CopyFrom(l.bias_filler());
    else if (ip)
      out->mutable_inner_product_param()->mutable_bias_filler()->CopyFrom(l.bias_filler());
    else
      unknown("bias_filler");
  }
  // The pad may come from a folded padding layer as well as from the layer itself.
  if (l.has_pad()) {
    if (conv)
      out->mutable_convolution_param()->set_pad(l.pad());
    else if (pool)
      out->mutable_pooling_param()->set_pad(l.pad());
    else
      unknown("pad");
  }
  if (l.has_kernelsize()) {
    if (conv)
      out->mutable_convolution_param()->set_kernel_size(l.kernelsize());
    else if (pool)
      out->mutable_pooling_param()->set_kernel_size(l.kernelsize());
    else
      unknown("kernelsize");
  }
  if (l.has_group()) {
    if (conv)
      out->mutable_convolution_param()->set_group(l.group());
    else
      unknown("group");
  }
  if (l.has_stride()) {
    if (conv)
      out->mutable_convolution_param()->set_stride(l.stride());
    else if (pool)
      out->mutable_pooling_param()->set_stride(l.stride());
    else
      unknown("stride");
  }
  if (l.has_pool()) {
    if (pool) {
      // The cast goes by number, so both pool method enums must give the same method the same
      // value.
      out->mutable_pooling_param()->set_pool(
          static_cast<PoolingParameter::PoolMethod>(static_cast<int>(l.pool())));
    } else {
      unknown("pool");
    }
  }
  if (l.has_dropout_ratio()) {
    if (type == "dropout")
      out->mutable_dropout_param()->set_dropout_ratio(l.dropout_ratio());
    else
      unknown("dropout_ratio");
  }
  // Outside lrn the three fields share one report, however many are set; inside it each is tested
  // separately.
  if (l.has_local_size() || l.has_alpha() || l.has_beta()) {
    if (type == "lrn") {
      if (l.has_local_size()) out->mutable_lrn_param()->set_local_size(l.local_size());
      if (l.has_alpha()) out->mutable_lrn_param()->set_alpha(l.alpha());
      if (l.has_beta()) out->mutable_lrn_param()->set_beta(l.beta());
    } else {
      unknown("local_size/alpha/beta");
    }
  }
  // Data fields go to the data or image data parameters.
  auto data_field = [&](const char* field, auto&& to_data, auto&& to_images) {
    // Both callbacks are passed in, but only the one matching the layer type runs. They are
    // separate because the two parameter records are unrelated types that happen to share setter
    // names.
    if (data)
      to_data(out->mutable_data_param());
    else if (images)
      to_images(out->mutable_image_data_param());
    else
      unknown(field);
  };
  if (l.has_source()) {
    data_field(
        "source", [&](DataParameter* p) { p->set_source(l.source()); },
        [&](ImageDataParameter* p) { p->set_source(l.source()); });
  }
  if (l.has_scale()) {
    data_field(
        "scale", [&](DataParameter* p) { p->set_scale(l.scale()); },
        [&](ImageDataParameter* p) { p->set_scale(l.scale()); });
  }
  if (l.has_meanfile()) {
    data_field(
        "meanfile", [&](DataParameter* p) { p->set_mean_file(l.meanfile()); },
        [&](ImageDataParameter* p) { p->set_mean_file(l.meanfile()); });
  }
  if (l.has_batchsize()) {
    data_field(
        "batchsize", [&](DataParameter* p) { p->set_batch_size(l.batchsize()); },
        [&](ImageDataParameter* p) { p->set_batch_size(l.batchsize()); });
  }
  if (l.has_cropsize()) {
    data_field(
        "cropsize", [&](DataParameter* p) { p->set_crop_size(l.cropsize()); },
        [&](ImageDataParameter* p) { p->set_crop_size(l.cropsize()); });
  }
  if (l.has_mirror()) {
    data_field(
        "mirror", [&](DataParameter* p) { p->set_mirror(l.mirror()); },
        [&](ImageDataParameter* p) { p->set_mirror(l.mirror()); });
  }
  if (l.has_rand_skip()) {
    data_field(
        "rand_skip", [&](DataParameter* p) { p->set_rand_skip(l.rand_skip()); },
        [&](ImageDataParameter* p) { p->set_rand_skip(l.rand_skip()); });
  }
  if (l.has_shuffle_images()) {
    // From here on the image fields exist only in the image data parameters, so a "data" layer
    // that sets one is reported too.
    if (images)
      out->mutable_image_data_param()->set_shuffle(l.shuffle_images());
    else
      unknown("shuffle_images");
  }
  if (l.has_new_height()) {
    if (images)
      out->mutable_image_data_param()->set_new_height(l.new_height());
    else
      unknown("new_height");
  }
  if (l.has_new_width()) {
    if (images)
      out->mutable_image_data_param()->set_new_width(l.new_width());
    else
      unknown("new_width");
  }
  if (l.has_concat_dim()) {
    if (type == "concat")
      out->mutable_concat_param()->set_concat_dim(l.concat_dim());
    else
      unknown("concat_dim");
  }
  return ok;
}

bool UpgradeV0Net(const NetParameter& v0, NetParameter* out) {
  NetParameter padded;
  // Folding comes first, since the per-layer step has no place for padding layers and needs the
  // final pad. If it throws, out has not been touched.
  UpgradeV0PaddingLayers(v0, &padded);
  bool ok = true;
  // Carries over everything outside the layers, such as the net's name and inputs; the layers are
  // then rebuilt one by one.
  out->CopyFrom(padded);
  out->clear_layers();
  for (const LayerParameter& layer : padded.layers()) {
    // &= always evaluates its right side, so layers after a failed one are still converted; a
    // short-circuiting && would leave them out.
    ok &= UpgradeV0LayerParameter(layer, out->add_layers());
  }
  return ok;
}

}  // namespace

// One layer with a nested V0 record is enough. Upgraded layers never carry one, so a second
// upgrade does nothing.
bool NetNeedsUpgrade(const NetParameter& param) {
  for (const LayerParameter& layer : param.layers()) {
    if (layer.has_layer()) return true;
  }
  return false;
}

// Rewrites param in place; source only names the input in the log. True means nothing needed
// upgrading or every set field found a place. False means some fields were dropped, yet param
// still holds the converted net. Errors in the padding structure are thrown, not returned.
bool UpgradeNetAsNeeded(const std::string& source, NetParameter* param) {
  if (!NetNeedsUpgrade(*param)) return true;
  ENGINE_LOG << "Attempting to upgrade input file specified using deprecated "
             << "V0LayerParameter: " << source;
  const NetParameter original(*param);
  const bool ok = UpgradeV0Net(original, param);
  if (!ok) {
    ENGINE_LOG << "Warning: had one or more problems upgrading V0NetParameter to "
               << "NetParameter (see above); continuing anyway.";
  }
  ENGINE_LOG << "Note that V0NetParameter is deprecated; upgrade this and any other net "
             << "protos to the current format.";
  return ok;
}

}  // namespace caffe
