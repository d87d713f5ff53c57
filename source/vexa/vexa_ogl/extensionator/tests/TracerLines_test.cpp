// The call tracer's lines, argument by argument, without OpenGL: a tracer with no next link
// writes its line and returns a zero result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "vexa_ogl/extensionator/OpenGLTracer.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/testing/EveryOperation.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"

namespace {

using Vexa::OGL::OpenGLTracer;

// Compares the exact text the tracer writes for a call: file, line, function name, arguments and a
// newline. One test walks a table of single calls, each with a fresh tracer and string stream;
// another drives the whole interface through a tracer linked to a recording decorator. The rest
// cover results without a next link, stream flags, replaced streams and links, and streams that
// fail. Expected addresses are produced by streaming the pointer here, so they take whatever form
// the standard library gives them, null included.
std::string Addr(const void* p) {
  std::ostringstream s;
  s << p;
  return s.str();
}

struct Case {
  // Shown with a failure, to tell which row of the table it came from.
  const char* what;
  std::function<void(OpenGLTracer&)> call;
  // Only the part from the function name to the closing parenthesis; the test adds the file, the
  // line number and the newline. It is a std::string because some rows contain addresses known
  // only at run time and one contains a zero byte.
  std::string line;
};

// Every call is made with the file "f" and the line 7.
std::vector<Case> Cases() {
  // Static, so that the lambdas can use these objects without capturing them and the addresses
  // already written into the expected lines stay valid after this function returns.
  static int data[4];
  static const char* strings[2];
  static GLint64 wide[2];
  static char buffer[16];
  static GLsizei length;
  // Five letters with no terminating zero. Writing it as a string would read past the end of the
  // array, so the row that uses it expects the address.
  static const unsigned char unterminated[5] = {'c', 'o', 'l', 'o', 'r'};
  static unsigned short halves[3];
  // An address that merely stands in as a sync object. The tracer writes the pointer and does not
  // look behind it. Unlike the arrays this is an ordinary local, so the lambda that uses it has to
  // capture it by value.
  auto* sync = reinterpret_cast<GLsync>(&data[1]);
  const std::string d = Addr(data), s = Addr(strings), w = Addr(wide), b = Addr(buffer), l = Addr(&length),
                    n = Addr(unterminated), h = Addr(halves), null = Addr(nullptr);
  // The form follows the parameter's type, not the meaning of the value. Enums are looked up by
  // number with one name per number, so GL_LINES, which is 1, appears as GL_CURRENT_BIT. Nonzero
  // booleans such as 2 and 255 appear as GL_TRUE. A float is written as its bits read as a signed
  // integer, followed by its value: -1.0f has the bits 0xBF800000, which gives -1082130432. A
  // shader name of -1 appears as 4294967295 because the parameter is unsigned.
  return {
      {"enum", [](OpenGLTracer& t) { t.cgmBindTexture("f", 7, GL_TEXTURE_2D, 5); },
       "glBindTexture(GL_TEXTURE_2D, 5)"},
      {"no arguments", [](OpenGLTracer& t) { t.cgmEnd("f", 7); }, "glEnd()"},
      {"one name per value", [](OpenGLTracer& t) { t.cgmBegin("f", 7, GL_LINES); },
       "glBegin(GL_CURRENT_BIT)"},
      {"unknown token", [](OpenGLTracer& t) { t.cgmEnable("f", 7, 0x12345); }, "glEnable(Unknown Token)"},
      {"booleans", [](OpenGLTracer& t) { t.cgmColorMask("f", 7, 1, 0, 2, 0); },
       "glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE)"},
      {"bit field", [](OpenGLTracer& t) { t.cgmClear("f", 7, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); },
       "glClear(16640)"},
      {"bytes as characters", [](OpenGLTracer& t) { t.cgmColor4ub("f", 7, 65, 66, 67, 0); },
       std::string("glColor4ub(A, B, C, ") + '\0' + ")"},
      {"floats", [](OpenGLTracer& t) { t.cgmClearColor("f", 7, 1.0f, 0.5f, 0.0f, -1.0f); },
       "glClearColor(makeFloat(1065353216) /* 1 */, makeFloat(1056964608) /* 0.5 */, makeFloat(0) /* 0 */, "
       "makeFloat(-1082130432) /* -1 */)"},
      {"doubles", [](OpenGLTracer& t) { t.cgmWindowPos2d("f", 7, 1.5, 2.0); }, "glWindowPos2d(1.5, 2)"},
      {"64-bit size",
       [](OpenGLTracer& t) { t.cgmBufferData("f", 7, GL_ARRAY_BUFFER, 5000000000, data, GL_STATIC_DRAW); },
       "glBufferData(GL_ARRAY_BUFFER, 5000000000, " + d + ", GL_STATIC_DRAW)"},
      {"negative offset",
       [](OpenGLTracer& t) { t.cgmBindBufferRange("f", 7, GL_UNIFORM_BUFFER, 1, 9, -256, 4096); },
       "glBindBufferRange(GL_UNIFORM_BUFFER, 1, 9, -256, 4096)"},
      {"all-ones mask",
       [](OpenGLTracer& t) { t.cgmStencilFuncSeparate("f", 7, GL_FRONT, GL_ALWAYS, 1, 0xFFFFFFFFu); },
       "glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 1, 4294967295)"},
      {"internal format as GLint",
       [](OpenGLTracer& t) {
         // The internal format is a GLint in this function, so GL_RGBA8 (0x8058) is expected as
         // 32856, while the format and type after it are enums and keep their names.
         t.cgmTexImage3D("f", 7, GL_TEXTURE_3D, 0, GL_RGBA8, 64, 64, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
       },
       "glTexImage3D(GL_TEXTURE_3D, 0, 32856, 64, 64, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, " + d + ")"},
      {"input name", [](OpenGLTracer& t) { t.cgmGetUniformLocation("f", 7, 7, "uColor"); },
       "glGetUniformLocation(7, uColor)"},
      {"null input name", [](OpenGLTracer& t) { t.cgmGetUniformLocation("f", 7, 7, nullptr); },
       "glGetUniformLocation(7, " + null + ")"},
      {"filled buffer", [](OpenGLTracer& t) { t.cgmGetShaderInfoLog("f", 7, 5, 1024, &length, buffer); },
       "glGetShaderInfoLog(5, 1024, " + l + ", " + b + ")"},
      {"string array", [](OpenGLTracer& t) { t.cgmShaderSource("f", 7, 5, 2, strings, data); },
       "glShaderSource(5, 2, " + s + ", " + d + ")"},
      {"shader of glGetShaderSource",
       [](OpenGLTracer& t) { t.cgmGetShaderSource("f", 7, -1, 16, &length, buffer); },
       "glGetShaderSource(4294967295, 16, " + l + ", " + b + ")"},
      {"color mask index", [](OpenGLTracer& t) { t.cgmColorMaski("f", 7, 0, 1, 0, 2, 255); },
       "glColorMaski(0, GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE)"},
      {"secondary colour bytes", [](OpenGLTracer& t) { t.cgmSecondaryColor3ub("f", 7, 72, 105, 33); },
       "glSecondaryColor3ub(H, i, !)"},
      {"handles", [](OpenGLTracer& t) { t.cgmAttachObjectARB("f", 7, 3, 4); },
       "glAttachObjectARB((GLhandleARB)3, (GLhandleARB)4)"},
      {"handle and name", [](OpenGLTracer& t) { t.cgmGetUniformLocationARB("f", 7, 3, "uColor"); },
       "glGetUniformLocationARB((GLhandleARB)3, uColor)"},
      {"returned handle not written",
       [](OpenGLTracer& t) { t.cgmCreateShaderObjectARB("f", 7, GL_FRAGMENT_SHADER); },
       "glCreateShaderObjectARB(GL_FRAGMENT_SHADER)"},
      {"enum value in a GLint",
       [](OpenGLTracer& t) { t.cgmSamplerParameteri("f", 7, 4, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
       "glSamplerParameteri(4, GL_TEXTURE_MIN_FILTER, 9729)"},
      {"blit mask and filter",
       [](OpenGLTracer& t) {
         // The mask is a bit field and is written as a number, 0x4000 being 16384; the filter
         // beside it is an enum and is written by name.
         t.cgmBlitFramebufferEXT("f", 7, 0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
       },
       "glBlitFramebufferEXT(0, 0, 1, 1, 0, 0, 1, 1, 16384, GL_NEAREST)"},
      {"empty extension call", [](OpenGLTracer& t) { t.cgmFlushRenderAPPLE("f", 7); },
       "glFlushRenderAPPLE()"},
      {"subroutine name",
       [](OpenGLTracer& t) { t.cgmGetSubroutineIndex("f", 7, 3, GL_VERTEX_SHADER, "main"); },
       "glGetSubroutineIndex(3, GL_VERTEX_SHADER, main)"},
      {"null subroutine name",
       [](OpenGLTracer& t) { t.cgmGetSubroutineUniformLocation("f", 7, 3, GL_VERTEX_SHADER, nullptr); },
       "glGetSubroutineUniformLocation(3, GL_VERTEX_SHADER, " + null + ")"},
      {"filled uniform name",
       [](OpenGLTracer& t) { t.cgmGetActiveUniformName("f", 7, 3, 0, 16, &length, buffer); },
       "glGetActiveUniformName(3, 0, 16, " + l + ", " + b + ")"},
      {"ARB buffer size",
       [](OpenGLTracer& t) {
         // The size is 2 to the power of 32, which would come out as 0 if it were cut to 32 bits
         // anywhere on the way.
         t.cgmBufferDataARB("f", 7, GL_ARRAY_BUFFER, 4294967296, nullptr, GL_STATIC_DRAW);
       },
       "glBufferDataARB(GL_ARRAY_BUFFER, 4294967296, " + null + ", GL_STATIC_DRAW)"},
      {"sync and timeout",
       [sync](OpenGLTracer& t) { t.cgmClientWaitSync("f", 7, sync, 0, ~std::uint64_t{0}); },
       "glClientWaitSync(" + Addr(sync) + ", 0, 18446744073709551615)"},
      {"fence", [](OpenGLTracer& t) { t.cgmFenceSync("f", 7, GL_SYNC_GPU_COMMANDS_COMPLETE, 0); },
       "glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)"},
      {"64-bit array", [](OpenGLTracer& t) { t.cgmGetInteger64v("f", 7, GL_MAX_SERVER_WAIT_TIMEOUT, wide); },
       "glGetInteger64v(GL_MAX_SERVER_WAIT_TIMEOUT, " + w + ")"},
      {"packed normalized",
       [](OpenGLTracer& t) { t.cgmVertexAttribP2ui("f", 7, 1, GL_INT_2_10_10_10_REV, 2, 77); },
       "glVertexAttribP2ui(1, GL_INT_2_10_10_10_REV, GL_TRUE, 77)"},
      {"unsigned byte components",
       [](OpenGLTracer& t) { t.cgmVertexAttrib4NubARB("f", 7, 0, 65, 66, 67, 68); },
       "glVertexAttrib4NubARB(0, A, B, C, D)"},
      {"half floats as bit patterns", [](OpenGLTracer& t) { t.cgmColor3hNV("f", 7, 15360, 15360, 15360); },
       "glColor3hNV(15360, 15360, 15360)"},
      {"half-float arrays", [](OpenGLTracer& t) { t.cgmVertexAttribs3hvNV("f", 7, 2, -1, halves); },
       "glVertexAttribs3hvNV(2, -1, " + h + ")"},
      {"half-float texture unit", [](OpenGLTracer& t) { t.cgmMultiTexCoord1hNV("f", 7, GL_TEXTURE0, 15360); },
       "glMultiTexCoord1hNV(GL_TEXTURE0, 15360)"},
      {"ARB handle and name", [](OpenGLTracer& t) { t.cgmBindAttribLocationARB("f", 7, 7, 0, "position"); },
       "glBindAttribLocationARB((GLhandleARB)7, 0, position)"},
      {"counted name never read",
       [](OpenGLTracer& t) {
         // The length 5 travels as a separate argument and the name is a pointer to unsigned
         // bytes, so its address is written, where a plain character string such as uColor is
         // written as text.
         t.cgmProgramNamedParameter4fNV("f", 7, 1, 5, unterminated, 1.0f, 0.0f, 0.0f, 0.5f);
       },
       "glProgramNamedParameter4fNV(1, 5, " + n +
           ", makeFloat(1065353216) /* 1 */, makeFloat(0) /* 0 */, "
           "makeFloat(0) /* 0 */, makeFloat(1056964608) /* 0.5 */)"},
      {"pause", [](OpenGLTracer& t) { t.cgmPauseTransformFeedback("f", 7); }, "glPauseTransformFeedback()"},
      {"multisample",
       [](OpenGLTracer& t) {
         // Here the internal format is an enum, so the same GL_RGBA8 that glTexImage3D shows as a
         // number is expected by name. The final 1 is a boolean and becomes GL_TRUE.
         t.cgmTexImage2DMultisample("f", 7, GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 8, 8, 1);
       },
       "glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 8, 8, GL_TRUE)"},
      {"last operation", [](OpenGLTracer& t) { t.cgmVertexWeighthvNV("f", 7, halves); },
       "glVertexWeighthvNV(" + h + ")"},
  };
}

TEST(TracerLines, EachArgumentTakesTheFormOfItsType) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    // A new stream and tracer for each row, so neither text nor state carries over from the row
    // before.
    OpenGLTracer tracer(out);
    c.call(tracer);
    // Comparing whole strings also covers the newline and the zero byte in the glColor4ub row, at
    // which a C string comparison would stop.
    EXPECT_EQ(out.str(), "f:7: " + c.line + "\n");
  }
}

struct RecordOperation {
  // Not owned, and it has no default: it must point to a live vector before the first call is
  // forwarded.
  std::vector<unsigned int>* operations;
  void operator()(unsigned int operation, const char*, unsigned int) { operations->push_back(operation); }
};

// Every operation of the interface writes one line named after its function, with as many
// arguments as the function has, and reaches the same operation of the next link exactly once.
TEST(TracerLines, EveryOperationWritesItsLineAndForwardsToItself) {
  std::ostringstream out, discarded;
  // The end of the chain. It has no next link, so it answers with zero results, and its own lines
  // go to a separate stream to keep them out of the text under test.
  OpenGLTracer end(discarded);
  Vexa::OGL::testing::ForwardingDecorator<RecordOperation> next(&end);
  std::vector<unsigned int> reached;
  // Set before the tracer makes a call, since the decorator reports through this pointer.
  next.observer.operations = &reached;
  // Calls run from this tracer to the recording decorator and on to the end tracer.
  OpenGLTracer tracer(out, &next);
  unsigned int count = 0;
  // The callback runs after each operation, and the operation's index doubles as the line number
  // passed to the call. That is why the index is expected in the written text.
  Vexa::OGL::testing::CallEveryOperation(
      tracer, "f", [&](unsigned int index, const char* name, int arguments) {
        SCOPED_TRACE(name);
        const std::string line = out.str();
        // Emptied before the first fatal check. A failing ASSERT leaves the callback early, and
        // text left in the stream would then make the following operations fail too.
        out.str("");
        const std::string head = "f:" + std::to_string(index) + ": " + name + "(";
        ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
        // The check above has shown that the line holds at least its head, so taking the last two
        // characters cannot start before the beginning.
        ASSERT_EQ(line.substr(line.size() - 2), ")\n");
        std::size_t separators = 0;
        // Counts the separators between arguments: glBindTexture(GL_TEXTURE_2D, 5) has two
        // arguments and one separator. Functions with no argument and with one both have none,
        // hence the case distinction below.
        for (std::size_t at = line.find(", "); at != std::string::npos; at = line.find(", ", at + 2))
          ++separators;
        EXPECT_EQ(separators, arguments > 0 ? static_cast<std::size_t>(arguments - 1) : 0u) << line;
        // Exactly one new entry per operation: a call that is not forwarded leaves the vector too
        // short, and one forwarded twice makes it too long.
        ASSERT_EQ(reached.size(), index + 1);
        // Catches an operation that forwards to a different function of the next link.
        EXPECT_EQ(reached.back(), index);
        ++count;
      });
  // Guards against operations being skipped, and has to change when the interface gains or loses
  // one. A fatal failure in the callback also lowers the count, because the increment comes last.
  EXPECT_EQ(count, 1182u);
}

TEST(TracerLines, WithoutANextLinkResultsAreZero) {
  std::ostringstream out;
  OpenGLTracer tracer(out);
  // The zero takes the form of the return type: 0 for an enum or an offset, null for a pointer or
  // a sync object.
  EXPECT_EQ(tracer.cgmGetError("f", 1), 0u);
  EXPECT_EQ(tracer.cgmMapBuffer("f", 2, GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  EXPECT_EQ(tracer.cgmFenceSync("f", 3, GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
  EXPECT_EQ(tracer.cgmGetUniformOffsetEXT("f", 4, 1, 2), 0);
  EXPECT_EQ(out.str(),
            "f:1: glGetError()\nf:2: glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY)\n"
            "f:3: glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)\nf:4: glGetUniformOffsetEXT(1, 2)\n");
}

TEST(TracerLines, HexFlagsChangeNumbersButNotNames) {
  std::ostringstream out;
  // Set on the caller's stream, whose flags the tracer leaves in force. Even the line number
  // follows them: 31 is written as 1f.
  out << std::hex;
  OpenGLTracer tracer(out);
  tracer.cgmBindTexture("f", 31, GL_TEXTURE_2D, 255);
  // Only the bit pattern in parentheses turns hexadecimal, 1.0f giving 3f800000. The value in the
  // comment stays 1, since the flag applies to integers.
  tracer.cgmClearColor("f", 31, 1.0f, 0.5f, 0.0f, 1.0f);
  tracer.cgmColorMask("f", 31, 1, 0, 1, 0);
  tracer.cgmColor3ub("f", 31, 65, 66, 67);
  // In hexadecimal a negative short shows its 16-bit two's complement, so -1 becomes ffff and not
  // a minus sign with a digit; 26 becomes 1a.
  tracer.cgmVertex2s("f", 31, -1, 26);
  tracer.cgmBufferData("f", 31, GL_ARRAY_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(
      out.str(),
      "f:1f: glBindTexture(GL_TEXTURE_2D, ff)\n"
      "f:1f: glClearColor(makeFloat(3f800000) /* 1 */, makeFloat(3f000000) /* 0.5 */, makeFloat(0) /* 0 */, "
      "makeFloat(3f800000) /* 1 */)\n"
      "f:1f: glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE)\n"
      "f:1f: glColor3ub(A, B, C)\n"
      "f:1f: glVertex2s(ffff, 1a)\n"
      "f:1f: glBufferData(GL_ARRAY_BUFFER, 1000, " +
          Addr(nullptr) + ", GL_STATIC_DRAW)\n");
}

TEST(TracerLines, StreamsAndLinksAreReplaceable) {
  std::ostringstream a, b, sink;
  OpenGLTracer tracer(a);
  // The tracer refers to the caller's stream and does not copy it, so the stream must live as long
  // as the tracer writes to it.
  EXPECT_EQ(tracer.outputStream(), &a);
  tracer.cgmEnd("f", 1);
  // Applies from the next call on; what was already written stays in the first stream.
  tracer.setOutputStream(b);
  tracer.cgmEnd("f", 2);
  EXPECT_EQ(a.str(), "f:1: glEnd()\n");
  EXPECT_EQ(b.str(), "f:2: glEnd()\n");
  EXPECT_EQ(static_cast<const OpenGLTracer&>(tracer).outputStream(), &b);

  OpenGLTracer inner(sink);
  tracer.setInterceptor(&inner);
  EXPECT_EQ(tracer.interceptor(), &inner);
  // The next link receives the same file and line as the tracer did, so its own line starts with
  // g:3 as well.
  tracer.cgmFlush("g", 3);
  EXPECT_EQ(sink.str(), "g:3: glFlush()\n");

  // Only inspected and never called, so the test prints nothing to standard output.
  OpenGLTracer toStandardOutput;
  EXPECT_EQ(toStandardOutput.outputStream(), &std::cout);
  EXPECT_EQ(toStandardOutput.interceptor(), nullptr);
}

TEST(TracerLines, AFailingStreamStillForwards) {
  std::ostringstream broken, sink;
  // In this state insertions do nothing, and by default they do not throw either, so the tracer
  // carries on to the next link.
  broken.setstate(std::ios::badbit);
  OpenGLTracer inner(sink);
  OpenGLTracer tracer(broken, &inner);
  tracer.cgmFinish("f", 1);
  EXPECT_EQ(broken.str(), "");
  EXPECT_EQ(sink.str(), "f:1: glFinish()\n");

  // A stream that throws on failure stops the call before it is forwarded.
  struct RefusingBuffer : std::streambuf {
    // The buffer has no room of its own, so each character arrives here and is refused, which
    // makes the stream set badbit.
    int overflow(int) override { return traits_type::eof(); }
  } refusing;
  std::ostream throwing(&refusing);
  // Turns that badbit into a std::ios::failure thrown from inside the tracer's write.
  throwing.exceptions(std::ios::badbit);
  tracer.setOutputStream(throwing);
  std::ostringstream sink2;
  // A fresh sink, because the old one already holds the line of the first call.
  inner.setOutputStream(sink2);
  EXPECT_THROW(tracer.cgmFinish("f", 2), std::ios::failure);
  // Still empty because the tracer writes its line before it forwards, so the exception leaves the
  // next link uncalled.
  EXPECT_EQ(sink2.str(), "");
}

}  // namespace
