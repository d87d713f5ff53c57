// Protocol-buffer file access for definitions, weights and blob records.
#include "engine/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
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
  // Reads and writes protobuf messages as text or binary, and turns a failed network read into an
  // exception that says why. The plain readers return false on failure; the OrDie readers wrap
  // them, throw with a message and then pass the definition to UpgradeNetAsNeeded. Details of a
  // text error travel through the per-thread tLastParseError, which ParseText sets and the failure
  // message reads straight afterwards. File readers hold their descriptor in FileDescriptor, so
  // early returns close it too.
  explicit FileDescriptor(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The first error of a text parse, kept for the failure's message instead of protobuf's own log line.
class FirstParseError : public google::protobuf::io::ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    if (text_.empty()) text_ = "line " + std::to_string(line + 1) + " column " + std::to_string(column + 1) + ": " + message;
  }
  void AddWarning(int, int, const std::string&) override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

thread_local std::string tLastParseError;

template <typename Input>
bool ParseText(Input& input, google::protobuf::Message* proto) {
  FirstParseError errors;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  const bool ok = parser.Parse(&input, proto);
  // Success empties the text, so an old error cannot be attached to a later failure.
  tLastParseError = ok ? std::string() : errors.text();
  return ok;
}

}  // namespace

static std::string UnreadableFile(const std::string& filename) {
  // The readers return only false, so the file is opened again to tell a missing file from one
  // that does not parse.
  FileDescriptor fd(filename);
  if (fd.get() < 0) return "file not found: " + filename;
  return "Failed to parse NetParameter file: " + filename + (tLastParseError.empty() ? "" : ": " + tLastParseError);
}

bool ReadProtoFromTextFile(const std::string& filename, google::protobuf::Message* proto) {
  FileDescriptor fd(filename);
  if (fd.get() < 0) return false;
  google::protobuf::io::FileInputStream input(fd.get());
  return ParseText(input, proto);
}

bool ReadProtoFromTextFile1(const std::string& text, google::protobuf::Message* proto) {
  // The stream reads the string's own bytes without copying, and its size is an int, so text must
  // stay below 2 GB.
  google::protobuf::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
  return ParseText(input, proto);
}

bool ReadProtoFromBinaryFile(const std::string& filename, google::protobuf::Message* proto) {
  // Binary parsing records no error text; without this, a message could carry one left by an
  // earlier text parse on this thread.
  tLastParseError.clear();
  FileDescriptor fd(filename);
  if (fd.get() < 0) return false;
  google::protobuf::io::FileInputStream raw(fd.get());
  google::protobuf::io::CodedInputStream coded(&raw);
  // Lifts the total size limit to the largest int, so that big weight files are not refused by a
  // lower default.
  coded.SetTotalBytesLimit(INT_MAX);
  // The second test refuses input where parsing stopped at a stray end tag before the end of the
  // data.
  return proto->ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

bool WriteProtoToTextFile(const google::protobuf::Message& proto, const std::string& filename) {
  std::string text;
  if (!google::protobuf::TextFormat::PrintToString(proto, &text)) return false;
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first brings out errors in writing buffered bytes, which the stream state then
  // reports.
  return static_cast<bool>(out.flush());
}

bool WriteProtoToBinaryFile(const google::protobuf::Message& proto, const std::string& filename) {
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  return proto.SerializeToOstream(&out) && static_cast<bool>(out.flush());
}

void ReadNetParamsFromTextFileOrDie(const std::string& param_file, NetParameter* param) {
  CHECK_OR_THROW(ReadProtoFromTextFile(param_file, param)) << UnreadableFile(param_file);
  UpgradeNetAsNeeded(param_file, param);
}

void ReadNetParamsFromTextOrDie(const std::string& text, NetParameter* param) {
  CHECK_OR_THROW(ReadProtoFromTextFile1(text, param))
      << "Failed to parse NetParameter file: the network definition text: " << tLastParseError;
  UpgradeNetAsNeeded(text, param);
}

void ReadNetParamsFromBinaryFileOrDie(const std::string& param_file, NetParameter* param) {
  CHECK_OR_THROW(ReadProtoFromBinaryFile(param_file, param)) << UnreadableFile(param_file);
  UpgradeNetAsNeeded(param_file, param);
}

}  // namespace caffe
