// Reading and writing the engine's protocol-buffer files: definitions as text (from a file or
// from memory), weights and blob records as binary.
#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace caffe {

class NetParameter;

// False when the file cannot be opened or does not parse; an unopenable file is logged as
// "File not found: " and its path.
bool ReadProtoFromTextFile(const std::string& filename, google::protobuf::Message* proto);
// Parses a definition held in memory.
bool ReadProtoFromTextFile1(const std::string& text, google::protobuf::Message* proto);
bool ReadProtoFromBinaryFile(const std::string& filename, google::protobuf::Message* proto);
bool WriteProtoToTextFile(const google::protobuf::Message& proto, const std::string& filename);
bool WriteProtoToBinaryFile(const google::protobuf::Message& proto, const std::string& filename);

// The readers the network uses: each throws caffe::EngineError when the input does not parse
// ("Failed to parse NetParameter file: " and the path or text) and upgrades V0 definitions.
void ReadNetParamsFromTextFileOrDie(const std::string& param_file, NetParameter* param);
void ReadNetParamsFromTextOrDie(const std::string& text, NetParameter* param);
void ReadNetParamsFromBinaryFileOrDie(const std::string& param_file, NetParameter* param);

// True when a layer still uses the deprecated V0 form.
bool NetNeedsUpgrade(const NetParameter& param);
// Upgrades V0 layers in place when there are any; false when something could not be carried
// over (logged at error level). `source` names the input in the messages.
bool UpgradeNetAsNeeded(const std::string& source, NetParameter* param);

}  // namespace caffe
