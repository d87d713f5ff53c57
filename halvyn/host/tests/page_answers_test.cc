// Requests of a page through imbrast-sim with the real plug-in and helper, as a careless or hostile panel
// author would send them: every one gets an answer, whatever its size, and a path is the file it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

class PageAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("page-answers-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(folder_,
                                   "<html><body style=\"background: #26282c\"></body><script>console.log('the "
                                   "frame [done]')</script>",
                                   program_));
    fs::create_directories(folder_ / "data");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the editor with |script| in the provider panel's page; the page's line with "[done]" ends it.
  // The page's say(what, err, result) logs an answer as "what: error N: message" or "what: result".
  ProgramRun RunPage(const std::string& script) {
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
        << "<html><body style=\"background: #26282c\"></body><script>"
           "function say(what, err, result) {"
           "  console.log(what + ': ' + (err ? 'error ' + err.number + ': ' + err.message : "
           "JSON.stringify(result)));"
           "}\n"
        << script << "</script>";
    return RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' timeout -k 10 600 '" + program_ +
                      "' --run-ms 300000 '" + folder_.string() + "'");
  }
  std::string Data(const std::string& name) const { return (folder_ / "data" / name).string(); }
  static void ExpectLines(const ProgramRun& run, std::initializer_list<std::string> lines) {
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& line : lines)
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }

  std::string program_;
  fs::path folder_;
};

// Gets whose answer is over the message limit: 49 copies of a layer's name of 1 MiB. The page's callback
// gets an error naming the answer's size and the limit, the runtime's log and the plug-in's say so, and
// the next request is answered as usual.
TEST_F(PageAnswers, AnAnswerOverTheMessageLimitReachesThePageAsAnError) {
  ProgramRun run = RunPage(R"(
var d = _halvyn.ib.descriptor;
var layerName = { _ref: [{ _property: "name" }, { _ref: "layer", _enum: "ordinal", _value: "targetEnum" }] };
var name = new Array((1 << 20) + 1).join("n");
d.batchPlay([{ name: "make", descriptor: { null: { _ref: "document" }, new: { _obj: "document", name: "d" } } },
             { name: "make", descriptor: { null: { _ref: "layer" }, new: { _obj: "layer", name: name } } }], {},
  function (err) {
    if (err) return say("make [done]", err);
    var gets = [];
    for (var i = 0; i < 49; ++i) gets.push({ name: "get", descriptor: { null: layerName } });
    d.batchPlay(gets, {}, function (err, results) {
      say("49 names", err, results && results.length);
      d.get(layerName, {}, function (err, result) { say("one name [done]", err, result && result.name.length); });
    });
  });
)");
  const std::string answer = "the answer (202 values and 51383795 bytes)";
  const std::string limit = "over the message limit of 131072 values and 50331648 bytes";
  ExpectLines(
      run,
      {" page: 49 names: error 1: " + answer + " is " + limit + "\n", " page: one name [done]: 1048576\n",
       "[cef] process message 'kstInvokeCallback' not sent: 202 values and 51383795 bytes, over the "
       "limit of 131072 values and 50331648 bytes\n",
       "Halvyn: request 2: " + answer + " is " + limit + "\n"});
}

// Files whose contents could not cross the message limit are refused unread, naming their size and the
// limit; the request sent right behind them is answered. (The files are sparse: nothing is written.)
TEST_F(PageAnswers, FilesTooLargeToAnswerAreRefusedUnread) {
  const struct {
    const char* name;
    uintmax_t size;
  } files[] = {{"36MiB.bin", 36u << 20}, {"49MiB.txt", 49u << 20}, {"600MB.bin", 600000000u}};
  for (const auto& f : files) {
    std::ofstream(Data(f.name)).close();
    fs::resize_file(Data(f.name), f.size);
  }
  std::ofstream(Data("small.txt")) << "small";
  ProgramRun run = RunPage(
      R"(
var os = _halvyn.os;
os.readFile({ filePath: ")" +
      Data("36MiB.bin") + R"(", format: "binary" }, function (e, r) { say("36 MiB as binary", e, r); });
os.readFile({ filePath: ")" +
      Data("49MiB.txt") + R"(" }, function (e, r) { say("49 MiB as text", e, r); });
os.readFile({ filePath: ")" +
      Data("600MB.bin") + R"(", format: "binary" }, function (e, r) { say("600 MB", e, r); });
os.readFile({ filePath: ")" +
      Data("small.txt") + R"(" }, function (e, r) { say("behind them [done]", e, r); });
)");
  ExpectLines(
      run,
      {" page: 36 MiB as binary: error 1: file too large: 37748736 bytes, at most 37748697 in format "
       "binary\n",
       " page: 49 MiB as text: error 1: file too large: 51380224 bytes, at most 50331597 in format utf8\n",
       " page: 600 MB: error 1: file too large: 600000000 bytes, at most 37748697 in format binary\n",
       " page: behind them [done]: {\"contents\":\"small\"}\n"});
}

// A path holding a NUL would be cut there by the system: the read would read the file before the NUL and
// the write make "nul". Both are refused and no file is touched; so are a temporary name and a path in a
// descriptor that hold one.
TEST_F(PageAnswers, PathsHoldingANulAreRefused) {
  std::ofstream(Data("readable.txt")) << "secret";
  ProgramRun run =
      RunPage(R"(
var os = _halvyn.os;
os.readFile({ filePath: ")" +
              Data("readable.txt") + R"(\0.png" }, function (e, r) { say("read", e, r);
  os.writeFile({ filePath: ")" +
              Data("nul") + R"(\0tail.txt", contents: "x" }, function (e, r) { say("write", e, r);
    os.getTempFilename({ name: "shot\0/../x" }, function (e, r) { say("temp", e, r);
      _halvyn.ib.descriptor.batchPlay([{ name: "open", descriptor: { null: { _path: ")" +
              Data("readable.txt") +
              R"(\0.png" } } }], {}, function (e, r) { say("open [done]", e, r); });
    });
  });
});
)");
  ExpectLines(
      run, {" page: read: error 1000: path holds a NUL character\n",
            " page: write: error 1000: path holds a NUL character\n",
            " page: temp: error 1000: path holds a NUL character\n",
            " page: open [done]: error 1000: Command number: 1 could not be converted to action-descriptor "
            "format | path holds a NUL character\n"});
  EXPECT_FALSE(fs::exists(Data("nul")));
  std::ifstream in(Data("readable.txt"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "secret");
}

// A temporary name stays a name in the temporary folder.
TEST_F(PageAnswers, TemporaryNamesCannotLeaveTheTemporaryFolder) {
  ProgramRun run = RunPage(R"(
var os = _halvyn.os;
os.getTempFilename({ name: "../escape" }, function (e, r) { say("up", e, r);
  os.getTempFilename({ name: "a/b" }, function (e, r) { say("down", e, r);
    os.getTempFilename({ name: "shot" }, function (e, r) { say("plain [done]", e, r && r.path.indexOf("/shot") >= 0); });
  });
});
)");
  ExpectLines(run,
              {" page: up: error 1000: name is not a file name: ../escape\n",
               " page: down: error 1000: name is not a file name: a/b\n", " page: plain [done]: true\n"});
}

}  // namespace
