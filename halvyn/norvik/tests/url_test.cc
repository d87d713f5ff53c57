// URL splitting, encoding and the HTTP request and response printers.
#include "norvik/url.h"

#include <gtest/gtest.h>

#include <sstream>

namespace norvik {
namespace {

// URLs are split into five strings preset to "-", so a component left alone can be told from one
// that was set, even to empty text. The encoders and the request and response printers are
// compared with complete expected strings, which fixes quoting, order and line ends. The printers
// write to a stream that the caller supplies, here a string stream.
struct Parts {
  std::string scheme = "-", host = "-", path = "-", query = "-", fragment = "-";
};

Parts Split(const std::string& url) {
  Parts p;
  SplitUrl(url, p.scheme, p.host, p.path, p.query, p.fragment);
  return p;
}

TEST(Url, SplitsIntoCanonicalComponents) {
  // Scheme and host become lower case and the port is dropped from the host. In the path "."
  // disappears and "x/.." cancels out, leaving /a/b, while query and fragment keep their leading ?
  // and #.
  Parts p = Split("HTTPS://Example.COM:8080/a/./x/../b?x=1#top");
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.host, "example.com");
  EXPECT_EQ(p.path, "/a/b");
  EXPECT_EQ(p.query, "?x=1");
  EXPECT_EQ(p.fragment, "#top");
  Parts bare = Split("http://host");
  EXPECT_EQ(bare.path, "/");
  EXPECT_EQ(bare.query, "-");  // absent components keep the caller's value
  EXPECT_EQ(bare.fragment, "-");
  Parts file = Split("file:///C:/panels/index.html");
  EXPECT_EQ(file.scheme, "file");
  EXPECT_EQ(file.path, "/C:/panels/index.html");
}

TEST(Url, UnparsableUrlsLeaveEverythingUnchanged) {
  for (const char* url : {"", "relative/path", "http://[bad", "::"}) {
    SCOPED_TRACE(url);
    Parts p = Split(url);
    EXPECT_EQ(p.scheme, "-");
    EXPECT_EQ(p.host, "-");
    EXPECT_EQ(p.path, "-");
  }
}

TEST(Url, PercentEncodingAndQueryStrings) {
  EXPECT_EQ(PercentEncode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(PercentEncode("~"), "~");
  // The length is given explicitly because a literal passed as a C string would end at the NUL and
  // encode to nothing.
  EXPECT_EQ(PercentEncode(std::string(1, '\0')), "%00");
  // Bytes are encoded one by one, so a lone 0xE9, which is not valid UTF-8, still gives two hex
  // digits.
  EXPECT_EQ(PercentEncode("\xE9"), "%E9");
  // The & inside the value becomes %26 and cannot be taken for a separator. The pairs keep the
  // given order, with q before n.
  EXPECT_EQ(BuildQueryString({{"q", "a&b"}, {"n", "1"}}), "?q=a%26b&n=1");
  EXPECT_EQ(BuildQueryString({}), "");
}

TEST(Url, StatusTexts) {
  EXPECT_EQ(HttpStatusText(200), "200 OK");
  EXPECT_EQ(HttpStatusText(418), "418 I'm A Teapot");
  EXPECT_EQ(HttpStatusText(599), "599 Network Connect Timeout Error");
  // A code without a known text prints as the bare number.
  EXPECT_EQ(HttpStatusText(299), "299");
  EXPECT_EQ(HttpStatusText(0), "0");
  EXPECT_EQ(EscapeQuotes("say \"hi\""), "say \\\"hi\\\"");
}

TEST(Url, RequestDumpQuotesEveryArgumentAndHidesCredentials) {
  HttpRequestView r;
  r.url = "https://example.com/a?b=1&c='2'";
  r.method = "POST; rm -rf ~";
  r.textBody = "it's $(whoami)";
  r.headers = std::make_shared<HttpHeaders>(
      HttpHeaders{{"Accept", "text/*"}, {"Authorization", "Bearer secret"}, {"cookie", "session=secret"}});
  std::ostringstream out;
  DumpRequestAsCurl(r, out);
  // A single quote inside an argument closes the quoting, adds an escaped quote and opens it
  // again, so it's becomes 'it'\''s'. The lower-case cookie header is redacted like Authorization.
  EXPECT_EQ(
      out.str(),
      "curl -i --header 'Accept:text/*' --header 'Authorization:<redacted>' --header 'cookie:<redacted>'"
      " 'https://example.com/a?b=1&c='\\''2'\\''' -X 'POST; rm -rf ~' -d 'it'\\''s $(whoami)'");
  EXPECT_EQ(out.str().find("secret"), std::string::npos);
}

TEST(Url, RequestDumpBodiesAndNoHeaders) {
  HttpRequestView r;
  r.url = "http://h/";
  r.method = "PUT";
  std::ostringstream none;
  DumpRequestAsCurl(r, none);
  // Without headers the -i option is absent too.
  EXPECT_EQ(none.str(), "curl 'http://h/' -X 'PUT'");
  const char bytes[] = {'a', 'b'};
  // The array has no NUL, so the printer must rely on the size set next.
  r.binaryBody = bytes;
  r.binaryBodySize = 2;
  std::ostringstream binary;
  DumpRequestAsCurl(r, binary);
  EXPECT_EQ(binary.str(), "curl 'http://h/' -X 'PUT' --data-binary 'ab'");
  // With the binary body cleared, the file path supplies the body, marked by @ inside the quotes
  // so that the space stays in one argument.
  r.binaryBody = nullptr;
  r.bodyFilePath = "/tmp/my file";
  std::ostringstream file;
  DumpRequestAsCurl(r, file);
  EXPECT_EQ(file.str(), "curl 'http://h/' -X 'PUT' --data-binary '@/tmp/my file'");
}

TEST(Url, ResponseDump) {
  HttpResponseView r;
  r.statusCode = 404;
  r.url = "http://h/x";
  r.headers = std::make_shared<HttpHeaders>(HttpHeaders{{"B", "2"}, {"A", "1"}});
  std::ostringstream out;
  DumpResponse(r, out);
  // B was given first but A prints first: headers come out ordered by name.
  EXPECT_EQ(out.str(), "HTTP status: 404 Not Found\nURL: http://h/x\nA: 1\nB: 2\n");
}

}  // namespace
}  // namespace norvik
