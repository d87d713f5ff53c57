// URL splitting, percent-encoding and query strings, and printing HTTP requests and responses.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvik {

// Assigns each component the parser finds (scheme without ":", query with "?", fragment with "#");
// leaves the others, and all of them for an unparsable URL, as the caller set them.
void SplitUrl(const std::string& url, std::string& scheme, std::string& host, std::string& path,
              std::string& query, std::string& fragment);

// Every byte outside the RFC 3986 unreserved set as %XX (upper-case hex).
std::string PercentEncode(const std::string& text);
std::string BuildQueryString(const std::vector<std::pair<std::string, std::string>>& pairs);

using HttpHeaders = std::map<std::string, std::string>;

struct HttpRequestView {
  std::string url;
  std::string method;
  std::shared_ptr<HttpHeaders> headers;
  std::string textBody;
  const void* binaryBody = nullptr;
  size_t binaryBodySize = 0;
  std::string bodyFilePath;
};

struct HttpResponseView {
  int statusCode = 0;
  std::string url;
  std::shared_ptr<HttpHeaders> headers;
};

// One curl command line (no newline). Every argument is quoted for a POSIX shell, and the values of
// credential headers (Authorization, Cookie and their proxy forms) are replaced by "<redacted>".
void DumpRequestAsCurl(const HttpRequestView& request, std::ostream& out);
void DumpResponse(const HttpResponseView& response, std::ostream& out);
// The code, then a blank and the reason phrase when the code has one.
std::string HttpStatusText(int code);
// A backslash before every double quote.
std::string EscapeQuotes(const std::string& text);

}  // namespace norvik
