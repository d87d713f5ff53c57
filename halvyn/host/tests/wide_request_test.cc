// Pages that send the host very wide objects, through imbrast-sim with the real plug-in and helper:
// each request is converted in the render process, crosses to the plug-in, is played by the host and
// answered, with every key in its place, well within the host's time-out for a blocked main thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// Under the sanitizers the same work takes several times longer: fewer keys keep the test quick there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeys = 30000;
#else
constexpr int kKeys = 120000;
#endif
const std::string kLastKey = std::to_string(kKeys - 1);

class WideRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("wide-requests-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(
        folder_, "<html><body style=\"background: #26282c\"></body><script>console.log('frame [done]')</script>",
        program_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs |work| in the default page until the pages have logged a line with the end marker. The page
  // loads again for the host's own panel: there the document the first load made says the work is done.
  ProgramRun RunPage(const std::string& work) {
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
        << "<html><body style=\"background: #26282c\"></body><script>var n = " << kKeys << ";"
        << "function work() {" << work << "}"
        << "_halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: {_ref: [{_property: "
           "'numberOfDocuments'}, {_ref: 'application'}]}}}], {}, function (err, result) {"
           "  if (err || result[0].numberOfDocuments > 0) return console.log('loaded again [done]');"
           "  _halvyn.ib.descriptor.batchPlay([{name: 'make', descriptor: {null: {_ref: 'document'}}}], {}, "
           "work);"
           "});</script>";
    return RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' '" + program_ + "' --run-ms 120000 '" +
                      folder_.string() + "'");
  }

  std::string program_;
  fs::path folder_;
};

TEST_F(WideRequests, ABatchPlayDescriptorOfManyKeysIsPlayedAndReadBack) {
  ProgramRun run = RunPage(
      "var props = {_obj: 'layer'};"
      "for (var i = 0; i < n; ++i) props['k' + i] = i % 2 ? 'v' + i : i + 0.5;"
      "_halvyn.ib.descriptor.batchPlay(["
      "    {name: 'make', descriptor: {null: {_ref: 'layer'}, using: props}},"
      "    {name: 'get', descriptor: {null: {_ref: 'layer', _enum: 'ordinal', _value: 'targetEnum'}}}], {},"
      "  function (err, result) {"
      "    if (err) return console.log('the wide batch failed: ' + err.message + ' [done]');"
      "    var layer = result[1];"
      "    var keys = Object.keys(layer).filter(function (k) { return /^k[0-9]+$/.test(k); });"
      "    console.log('the wide layer came back: ' + keys.length + ' keys, k0 ' + layer.k0 +"
      "                ', last ' + layer['k' + (n - 1)] + ', one before ' + layer['k' + (n - 2)] +"
      "                ', name ' + layer.name + ' [done]');"
      "  });");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string line = " page: the wide layer came back: " + std::to_string(kKeys) +
                           " keys, k0 0.5, last v" + kLastKey + ", one before " + std::to_string(kKeys - 2) +
                           ".5, name Layer 1 [done]\n";
  EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
}

TEST_F(WideRequests, AnObjectOfManyKeysInReverseOrderIsConvertedAndComesBackInKeyOrder) {
  ProgramRun run = RunPage(
      "var value = {};"
      "for (var i = n - 1; i >= 0; --i) value['p' + i] = i;"
      "_halvyn.ib.writePreferences(value, {}, function (err) {"
      "  if (err) return console.log('the write failed: ' + err.message + ' [done]');"
      "  _halvyn.ib.readPreferences({}, function (err, back) {"
      "    if (err) return console.log('the read failed: ' + err.message + ' [done]');"
      "    var keys = Object.keys(back);"
      "    console.log('the preferences came back: ' + keys.length + ' keys, first ' + keys[0] +"
      "                ', second ' + keys[1] + ', last ' + keys[n - 1] + ', its value ' + back[keys[n - 1]] +"
      "                ' [done]');"
      "  });"
      "});");
  EXPECT_EQ(run.status, 0) << run.output;
  // Byte order: p0, p1, p10, ..., and last the greatest, p9999 or p99999.
  const std::string last = kKeys > 100000 ? "99999" : "9999";
  const std::string line = " page: the preferences came back: " + std::to_string(kKeys) +
                           " keys, first p0, second p1, last p" + last + ", its value " + last + " [done]\n";
  EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
}

}  // namespace
