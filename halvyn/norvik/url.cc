// URL utilities. The URL is parsed and canonicalised with an RFC 3986 parser (uriparser).
#include "norvik/url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace norvik {
namespace {

// Splits URLs into normalised components, encodes text for query strings, and prints HTTP requests
// and responses in readable form. Splitting first encodes the bytes the parser would refuse, then
// parses, normalises, and only then writes to the caller's strings, so a failure on the way leaves
// them as they were. The printing side shares small helpers for shell quoting, for spotting
// credential headers and for status texts. The functions keep no state between calls.
const char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

std::string Range(const UriTextRangeA& r) {
  if (!r.first || !r.afterLast) return "";
  return std::string(r.first, r.afterLast);
}

bool Present(const UriTextRangeA& r) { return r.first != nullptr && r.afterLast != nullptr; }

// The parser takes ASCII only: other bytes and blanks are percent-encoded first, as a canonical
// URI holds them.
std::string EncodeForParser(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    // A '%' passes unchanged, so existing escapes are not encoded twice: "a b%20c" becomes
    // "a%20b%20c".
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool IsCredentialHeader(std::string name) {
  // Header names are case-insensitive, so "COOKIE" must match as well; name is a copy, and the
  // caller's stays as it was.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "authorization" || name == "cookie" || name == "proxy-authorization" || name == "set-cookie";
}

struct StatusText {
  int code;
  const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "(Unused) - this status code should not be returned by any HTTP server"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm A Teapot"},
    {420, "Enhance Your Calm"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Unordered Collection"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {449, "Retry With"},
    {450, "Blocked By Windows Parental Controls"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {509, "Bandwidth Limit Exceeded"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {598, "Network Read Timeout"},
    {599, "Network Connect Timeout Error"},
};
// Adding or removing a row means changing this count too. Lookup is a linear scan, so the order of
// the rows does not matter to it.
static_assert(sizeof(kStatusTexts) / sizeof(kStatusTexts[0]) == 66);

}  // namespace

void SplitUrl(const std::string& url, std::string& scheme, std::string& host, std::string& path,
              std::string& query, std::string& fragment) {
  // The parsed ranges point into this string, so it has to outlive uri.
  std::string text = EncodeForParser(url);
  UriUriA uri;
  const char* error = nullptr;
  if (uriParseSingleUriA(&uri, text.c_str(), &error) != URI_SUCCESS) return;
  // Declared only after a successful parse; from here on every return releases the parser's
  // members.
  struct Free {
    UriUriA* uri;
    ~Free() { uriFreeUriMembersA(uri); }
  } free{&uri};
  if (!Present(uri.scheme)) return;  // only absolute URLs
  if (uriNormalizeSyntaxA(&uri) != URI_SUCCESS) return;

  scheme = Range(uri.scheme);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  bool hasAuthority = Present(uri.hostText) || uri.hostData.ip4 || uri.hostData.ip6;
  if (hasAuthority) {
    std::string h = Range(uri.hostText);
    if (uri.hostData.ip6) h = std::string("[").append(h).append("]");
    host = h;
  }
  std::string p;
  for (UriPathSegmentA* s = uri.pathHead; s; s = s->next) {
    if (s != uri.pathHead || hasAuthority || uri.absolutePath) p += '/';
    p += Range(s->text);
  }
  if (p.empty() && hasAuthority) p.push_back('/');
  if (!p.empty() || Present(uri.hostText)) path = p;
  if (Present(uri.query)) query = std::string("?").append(Range(uri.query));
  if (Present(uri.fragment)) fragment = std::string("#").append(Range(uri.fragment));
}

std::string PercentEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    // '/', '?' and '&' are encoded too, so this suits a single name or value, not a whole URL: "a
    // b/c" becomes "a%20b%2Fc".
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string BuildQueryString(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Order and duplicate names are kept: (a, 1), (b c, 2) gives "?a=1&b%20c=2", and an empty list
    // gives "" without a question mark.
    out += i == 0 ? '?' : '&';
    out += PercentEncode(pairs[i].first) + "=" + PercentEncode(pairs[i].second);
  }
  return out;
}

void DumpRequestAsCurl(const HttpRequestView& request, std::ostream& out) {
  out << "curl";
  if (request.headers && !request.headers->empty()) {
    out << " -i";
    for (const auto& [name, value] : *request.headers) {
      out << " --header " << ShellQuote(name + ":" + (IsCredentialHeader(name) ? "<redacted>" : value));
    }
  }
  out << " " << ShellQuote(request.url);
  out << " -X " << ShellQuote(request.method);
  // At most one body is printed: text goes before binary, binary before a file.
  if (!request.textBody.empty()) {
    out << " -d " << ShellQuote(request.textBody);
  } else if (request.binaryBody && request.binaryBodySize > 0) {
    out << " --data-binary "
        << ShellQuote(std::string(static_cast<const char*>(request.binaryBody), request.binaryBodySize));
  } else if (!request.bodyFilePath.empty()) {
    // The "@" makes curl read the body from the file; it sits inside the quotes with the path.
    out << " --data-binary " << ShellQuote(std::string("@").append(request.bodyFilePath));
  }
}

void DumpResponse(const HttpResponseView& response, std::ostream& out) {
  out << "HTTP status: " << HttpStatusText(response.statusCode) << std::endl;
  out << "URL: " << response.url << std::endl;
  if (response.headers) {
    for (const auto& [name, value] : *response.headers) out << name << ": " << value << std::endl;
  }
}

std::string HttpStatusText(int code) {
  std::string out = std::to_string(code);
  for (const auto& s : kStatusTexts) {
    // 404 gives "404 Not Found"; a code missing from the table, such as 299, gives just "299".
    if (s.code == code) return out + " " + s.text;
  }
  return out;
}

std::string EscapeQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    // say "hi" becomes say \"hi\".
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace norvik
