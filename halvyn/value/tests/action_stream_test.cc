// The action stream against byte-exact golden fixtures, write-read round trips of generated values, and the
// writer's failures.
#include "action_stream.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "conversion_fixture.h"

namespace {

// A file that cannot be opened yields an empty vector rather than an error; the golden test
// catches that with its check that the bytes are not empty.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The default path is relative, so it resolves only when the test runs from the directory that
// holds halvyn; the environment variable overrides it.
std::string FixtureDir() {
  const char* dir = std::getenv("ACTION_STREAM_FIXTURES");
  return dir ? dir : "halvyn/value/tests/action_stream";
}

// Mode "rw" checks writing and reading, "err" expects the read to throw exactly the expected text,
// and any other mode only reads and compares JSON.
struct Fixture {
  std::string name, mode, source, expected;
};

// Splits each line of cases.txt at tabs. A missing cases.txt gives an empty list, not a failure,
// so the caller has to check the count.
std::vector<Fixture> LoadFixtures() {
  std::vector<Fixture> out;
  std::ifstream in(FixtureDir() + "/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // A fresh Fixture per line matters: getline on an exhausted stream leaves its string
    // untouched, so a reused one would carry fields over from the line before.
    Fixture f;
    std::getline(fields, f.name, '\t');
    std::getline(fields, f.mode, '\t');
    std::getline(fields, f.source, '\t');
    std::getline(fields, f.expected, '\t');
    out.push_back(f);
  }
  return out;
}

}  // namespace

class ActionStreamTest : public ConversionTest {
 protected:
  // The bytes are copied out while the stream is still alive, so the result does not depend on its
  // buffer.
  std::vector<uint8_t> Write(CefRefPtr<CefV8Value> v) {
    auto stream = norvik::serialize::MemorySerializeWriteStream::Create();
    WriteActionStream(v, *stream);
    size_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(stream->GetData(size));
    return std::vector<uint8_t>(data, data + size);
  }
  CefRefPtr<CefV8Value> Read(const std::vector<uint8_t>& bytes) {
    auto stream = norvik::serialize::SerializeReadStream::Create(bytes.data(), bytes.size());
    return ReadActionStream(*stream, bytes.size(), context_);
  }
};

TEST_F(ActionStreamTest, GoldenFixtures) {
  auto fixtures = LoadFixtures();
  // Without a minimum count, a wrong directory would leave the loop with nothing to do and the
  // test would pass.
  ASSERT_GE(fixtures.size(), 20u) << "fixtures not found in " << FixtureDir();
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    auto bytes = ReadFile(FixtureDir() + "/" + f.name + ".bin");
    ASSERT_FALSE(bytes.empty());
    if (f.mode == "rw") {
      EXPECT_EQ(Write(Eval(f.source)), bytes);
    }
    std::string got;
    // Json runs inside the lambda too, so a failure while converting the value is reported in the
    // same way as one while reading.
    std::string error = ErrorOf([&] { got = Json(Read(bytes)); });
    if (f.mode == "err") {
      EXPECT_EQ(error, f.expected);
    } else {
      EXPECT_EQ(error, "(no exception)");
      EXPECT_EQ(got, f.expected);
    }
  }
}

TEST_F(ActionStreamTest, GeneratedValuesRoundTrip) {
  // The fixed seed and a plain modulo, in place of a library distribution whose results vary by
  // implementation, give the same sequence of draws on each run.
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto word = [&] {
    // The words mix padded, short and non-ASCII text. The table has eight entries, and the pick(8)
    // below must change with it.
    static const char* const kWords[] = {"Lyr ", "Dcmn", "#Pxl", "null", "a b", "\xC3\xA9t\xC3\xA9",
                                         "x",    "Nm  "};
    return std::string(kWords[pick(8)]);
  };
  // Declared before it is assigned because object and value call each other. The lambda captures
  // it by reference, so object must not run until the assignment below is done.
  std::function<std::string(int)> value;
  auto object = [&](int depth) {
    // The class "null" means no class, so it would not come back.
    std::string cls = word();
    std::string s = "{_obj: '" + (cls == "null" ? std::string("Cls") : cls) + "'";
    // Counting down gives each property its own key: a draw of 3 writes k3, k2, k1, and 0 leaves
    // only _obj.
    for (int n = pick(5); n > 0; --n) s += ", k" + std::to_string(n) + ": " + value(depth + 1);
    return s + "}";
  };
  value = [&](int depth) -> std::string {
    // Beyond depth 3 only cases 0 to 8 can be drawn, none of which recurse; otherwise 9 adds
    // arrays and 10 objects. The root object starts at depth 0, so containers nest at most four
    // deep, far below the 500-level limit.
    switch (depth > 3 ? pick(9) : pick(11)) {
      case 0:
        return std::to_string(pick(2000000) - 1000000);
      case 1:
        // Quarters and halves are exact in binary, so these fractions cannot pick up rounding
        // differences on the way through.
        return std::to_string(pick(1000)) + ".25";
      case 2:
        return pick(2) ? "true" : "false";
      case 3:
        return "'" + word() + "'";
      case 4:
        return "null";
      case 5:
        return "{_enum: '" + word() + "', _value: '" + word() + "'}";
      case 6:
        return "{_unit: '" + word() + "', _value: " + std::to_string(pick(100)) + ".5}";
      case 7:
        return "{_path: '/p/" + word() + "'}";
      case 8:
        return "{_ref: '" + word() + "', _index: " + std::to_string(pick(9)) + "}";
      case 9: {
        std::string s = "[";
        // n counts down to 1, so the last element gets no comma; a draw of 0 yields an empty
        // array.
        for (int n = pick(4); n > 0; --n) s += value(depth + 1) + (n > 1 ? ", " : "");
        return s + "]";
      }
      default:
        return object(depth);
    }
  };
  for (int round = 0; round < 200; ++round) {
    // The parentheses make the script parse the braces as an object literal instead of a block.
    std::string source = "(" + object(0) + ")";
    SCOPED_TRACE(source);
    auto original = Eval(source);
    auto bytes = Write(original);
    auto back = Read(bytes);
    // Equal JSON shows that the content survived; the byte comparison after it also catches a
    // change of stored type that prints the same.
    EXPECT_EQ(Json(back), Json(original));
    EXPECT_EQ(Write(back), bytes);
  }
}

TEST_F(ActionStreamTest, WriterFailures) {
  // Each script is evaluated and written, and the whole error text must match. The
  // self-referencing object is stopped by the depth limit, and the bare number shows that a
  // primitive is refused at the top level.
  struct Case {
    const char* js;
    const char* error;
  } cases[] = {
      {"({a: {_class: 'jsonNull'}})", "Use of reserved action class identifier: 'jsonNull'"},
      {"({a: undefined})", "Undefined v8 value. There is no action representation for this value type"},
      {"({_obj: 5})", "Missing (or incorrect type) for _obj key. Expected type is string"},
      {"({a: NaN})",
       "v8 numeric value that is 'not a number'. There is no Cef representation for this value type"},
      {"({a: new Date(0)})", "v8 date value. Convertion to Cef has not yet been implemented"},
      {"({a: function () {}})", "v8 function cannot be represented as a Cef value"},
      {"({a: {_unit: '#Pxl'}})", "Missing key value: _value"},
      {"({a: {_unit: '#Pxl', _value: 'x'}})", "Incorrect type for key (expected: numerical data): _value"},
      {"({a: {_enum: 1, _value: 'v'}})", "Incorrect type for key (expected: string): _enum"},
      {"({_ref: 'Lyr', _index: 'two'})", "Incorrect type for key (expected: numerical data): _index"},
      {"(function () { var a = [5]; a._ref = 1; return a; })()",
       "Invalid action reference specifier. Unrecognized form"},
      {"(function () { var o = {}; o.o = o; return o; })()", "Value nested deeper than 500 levels"},
      {"1", "require failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.js);
    EXPECT_EQ(ErrorOf([&] { Write(Eval(c.js)); }), c.error);
  }
  // Numbers by their JavaScript kind: a uint32 beyond int32 is a double, a double index is truncated.
  EXPECT_EQ(Json(Read(Write(Eval("({a: 3000000000, r: {_ref: 'Lyr', _index: 2.9}})")))),
            "{\"a\":3000000000,\"r\":{\"_ref\":\"Lyr\",\"_index\":2}}");
  // The id comes back as an unsigned 32-bit number, so -1 wraps to 4294967296 - 1 = 4294967295.
  EXPECT_EQ(Json(Read(Write(Eval("({r: {_ref: 'Lyr', _id: -1}})")))),
            "{\"r\":{\"_ref\":\"Lyr\",\"_id\":4294967295}}");
}

TEST_F(ActionStreamTest, ReaderNestingIsBounded) {
  // The stream is put together by hand because the writer refuses values nested this deep and so
  // could not produce it. With 600 lists the reader passes its limit of 500 well before the
  // innermost element.
  std::vector<uint8_t> bytes = {1,   0,   0, 0, 0, 2, 4, 0, 0, 0, 'n', 'u',
                                'l', 'l', 1, 0, 0, 0, 2, 1, 0, 0, 0,   'a'};
  for (int k = 0; k < 600; ++k) bytes.insert(bytes.end(), {1, 1, 0, 0, 0});  // lists of one element
  bytes.insert(bytes.end(), {3, 0, 0, 0, 0});
  EXPECT_EQ(ErrorOf([&] { Read(bytes); }), "Value nested deeper than 500 levels");
}
