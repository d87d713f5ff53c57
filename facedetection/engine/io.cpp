// Protocol-buffer file access for definitions, weights and blob records.
#include "engine/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/text_format.h>

#include "engine/caffe.pb.h"
#include "engine/check.h"
#include "engine/common.h"

namespace caffe {

namespace {

// Closes a file descriptor on every exit.
class FileDescriptor {
 public:
  explicit FileDescriptor(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ReadProtoFromTextFile(const std::string& filename, google::protobuf::Message* proto) {
  FileDescriptor fd(filename);
  if (fd.get() < 0) {
    ENGINE_LOG << "File not found: " << filename;
    return false;
  }
  google::protobuf::io::FileInputStream input(fd.get());
  return google::protobuf::TextFormat::Parse(&input, proto);
}

bool ReadProtoFromTextFile1(const std::string& text, google::protobuf::Message* proto) {
  return google::protobuf::TextFormat::ParseFromString(text, proto);
}

bool ReadProtoFromBinaryFile(const std::string& filename, google::protobuf::Message* proto) {
  FileDescriptor fd(filename);
  if (fd.get() < 0) {
    ENGINE_LOG << "File not found: " << filename;
    return false;
  }
  google::protobuf::io::FileInputStream raw(fd.get());
  google::protobuf::io::CodedInputStream coded(&raw);
  coded.SetTotalBytesLimit(INT_MAX);
  return proto->ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

bool WriteProtoToTextFile(const google::protobuf::Message& proto, const std::string& filename) {
  std::string text;
  if (!google::protobuf::TextFormat::PrintToString(proto, &text)) return false;
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

bool WriteProtoToBinaryFile(const google::protobuf::Message& proto, const std::string& filename) {
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  return proto.SerializeToOstream(&out) && static_cast<bool>(out.flush());
}

void ReadNetParamsFromTextFileOrDie(const std::string& param_file, NetParameter* param) {
  CHECK_OR_THROW(ReadProtoFromTextFile(param_file, param))
      << "Failed to parse NetParameter file: " << param_file;
  UpgradeNetAsNeeded(param_file, param);
}

void ReadNetParamsFromTextOrDie(const std::string& text, NetParameter* param) {
  CHECK_OR_THROW(ReadProtoFromTextFile1(text, param)) << "Failed to parse NetParameter file: " << text;
  UpgradeNetAsNeeded(text, param);
}

void ReadNetParamsFromBinaryFileOrDie(const std::string& param_file, NetParameter* param) {
  CHECK_OR_THROW(ReadProtoFromBinaryFile(param_file, param))
      << "Failed to parse NetParameter file: " << param_file;
  UpgradeNetAsNeeded(param_file, param);
}

}  // namespace caffe
