// A tolerant reader for the pages the runtime shows: tags, attributes, scripts and declared paint.
#include "page_parser.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace cef_impl {
namespace {

// Scans HTML text once from left to right and collects a flat list of elements, the scripts to
// run, the title and the declared colours. ParsePage drives the scan with one position, which
// ReadAttributes moves past each start tag, and passes each element to DeclarePaint before storing
// it. No tree is built: end tags, comments and declarations are skipped, and an unclosed construct
// extends to the end of the text instead of failing. URL resolution and the editable and focusable
// tests work on their arguments alone and need no scan.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string DecodeEntities(const std::string& s) {
  static const std::pair<const char*, char> entities[] = {{"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
                                                          {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''}};
  std::string out;
  // Decoded output is not scanned again, so &amp;lt; becomes &lt; and not <. An unknown entity is
  // copied as it stands.
  for (size_t i = 0; i < s.size(); ++i) {
    bool done = false;
    if (s[i] == '&') {
      for (auto& e : entities) {
        size_t n = std::char_traits<char>::length(e.first);
        if (s.compare(i, n, e.first) == 0) {
          out += e.second;
          i += n - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i];
  }
  return out;
}

// Reads the attributes of a start tag from |i| up to its '>'.
std::map<std::string, std::string> ReadAttributes(const std::string& h, size_t& i) {
  std::map<std::string, std::string> attrs;
  while (i < h.size() && h[i] != '>') {
    if (std::isspace(static_cast<unsigned char>(h[i])) || h[i] == '/') {
      ++i;
      continue;
    }
    size_t start = i;
    // A slash ends the name only when > follows it. A stray = leaves the name empty, but its value
    // is still consumed below, so the loop moves on.
    while (i < h.size() && !std::isspace(static_cast<unsigned char>(h[i])) && h[i] != '=' && h[i] != '>' &&
           !(h[i] == '/' && i + 1 < h.size() && h[i + 1] == '>')) {
      ++i;
    }
    std::string name = Lower(h.substr(start, i - start));
    while (i < h.size() && std::isspace(static_cast<unsigned char>(h[i]))) ++i;
    std::string value;
    if (i < h.size() && h[i] == '=') {
      ++i;
      while (i < h.size() && std::isspace(static_cast<unsigned char>(h[i]))) ++i;
      if (i < h.size() && (h[i] == '"' || h[i] == '\'')) {
        char q = h[i++];
        size_t end = h.find(q, i);
        // Without a closing quote the value takes the rest of the text.
        if (end == std::string::npos) end = h.size();
        value = h.substr(i, end - i);
        i = std::min(end + 1, h.size());
      } else {
        // An unquoted value ends only at a space or >, so the slashes in src=a/b.js stay part of
        // it.
        size_t vs = i;
        while (i < h.size() && !std::isspace(static_cast<unsigned char>(h[i])) && h[i] != '>') ++i;
        value = h.substr(vs, i - vs);
      }
    }
    // The first of several attributes with the same name wins.
    if (!name.empty() && !attrs.count(name)) attrs[name] = DecodeEntities(value);
  }
  // Steps over the >, leaving |i| on the first character of the element's content.
  if (i < h.size()) ++i;
  return attrs;
}

// The colour a style attribute declares as background, if any.
bool StyleBackground(const std::string& style, uint32_t& argb) {
  std::stringstream ss(style);
  std::string decl;
  bool found = false;
  while (std::getline(ss, decl, ';')) {
    size_t colon = decl.find(':');
    if (colon == std::string::npos) continue;
    std::string prop = Lower(decl.substr(0, colon));
    prop.erase(std::remove_if(prop.begin(), prop.end(), [](unsigned char c) { return std::isspace(c); }),
               prop.end());
    std::string value = decl.substr(colon + 1);
    if (prop != "background" && prop != "background-color") continue;
    // The whole value is tried before its single words, since a colour may contain spaces itself.
    // The words serve the shorthand, where a colour stands among other parts. A later declaration
    // with a colour replaces an earlier one.
    if (ParseCssColor(value, argb)) {
      found = true;
      continue;
    }
    std::stringstream words(value);
    std::string w;
    while (words >> w) {
      if (ParseCssColor(w, argb)) {
        found = true;
        break;
      }
    }
  }
  return found;
}

// Accepts exactly four integers separated by commas or spaces: 10,20 30,40 gives x 10, y 20, width
// 30, height 40. Three numbers, five, or a trailing px fail and leave |r| unchanged. The range
// check keeps the casts to int lossless.
bool ParseRect(const std::string& text, PaintRegion& r) {
  std::string t = text;
  std::replace(t.begin(), t.end(), ',', ' ');
  std::stringstream ss(t);
  long v[4];
  for (long& x : v) {
    if (!(ss >> x) || x < -1000000 || x > 1000000) return false;
  }
  std::string rest;
  if (ss >> rest) return false;
  r.x = static_cast<int>(v[0]);
  r.y = static_cast<int>(v[1]);
  r.width = static_cast<int>(v[2]);
  r.height = static_cast<int>(v[3]);
  return true;
}

void DeclarePaint(const PageElement& e, ParsedPage& page, bool& have_body_background) {
  uint32_t argb = 0;
  auto style = e.attributes.find("style");
  bool has_colour = style != e.attributes.end() && StyleBackground(style->second, argb);
  // The bgcolor attribute counts only on body, and only when its style gave no colour.
  if (!has_colour && e.tag == "body") {
    auto bg = e.attributes.find("bgcolor");
    has_colour = bg != e.attributes.end() && ParseCssColor(bg->second, argb);
  }
  if (!has_colour) return;
  auto rect = e.attributes.find("data-rect");
  // An element with data-rect paints only that region and never the page background. A bad
  // rectangle, or one beyond kMaxPaintRegions, is dropped without an error.
  if (rect != e.attributes.end()) {
    PaintRegion r;
    r.argb = argb;
    if (ParseRect(rect->second, r) && page.paint.regions.size() < kMaxPaintRegions)
      page.paint.regions.push_back(r);
  } else if (e.tag == "body" || (e.tag == "html" && !have_body_background)) {
    page.paint.has_background = true;
    page.paint.background = argb;
    // Once body has set the background, an html element can no longer replace it, while body
    // replaces what html set.
    have_body_background = have_body_background || e.tag == "body";
  }
}

}  // namespace

ParsedPage ParsePage(const std::string& h) {
  ParsedPage page;
  bool have_body_background = false;
  size_t i = 0;
  // Counts newlines from the start of the page on each call, so it is used only for scripts that
  // will run. Lines start at 1.
  auto line_at = [&](size_t pos) {
    return 1 + static_cast<int>(std::count(h.begin(), h.begin() + pos, '\n'));
  };
  while (i < h.size()) {
    size_t lt = h.find('<', i);
    if (lt == std::string::npos) break;
    i = lt + 1;
    // Tested before the general ! case, because a comment may contain > and must run to its -->.
    if (h.compare(lt, 4, "<!--") == 0) {
      size_t end = h.find("-->", lt + 4);
      i = end == std::string::npos ? h.size() : end + 3;
      continue;
    }
    if (i < h.size() && (h[i] == '!' || h[i] == '?' || h[i] == '/')) {
      size_t end = h.find('>', i);
      i = end == std::string::npos ? h.size() : end + 1;
      continue;
    }
    size_t ns = i;
    while (i < h.size() && (std::isalnum(static_cast<unsigned char>(h[i])) || h[i] == '-')) ++i;
    // A < with no name after it, as in a < b, is plain text; |i| is already past it, so the scan
    // advances.
    if (i == ns) continue;
    PageElement e;
    e.tag = Lower(h.substr(ns, i - ns));
    e.attributes = ReadAttributes(h, i);
    // Raw text elements: their content is not markup.
    if (e.tag == "script" || e.tag == "style" || e.tag == "textarea" || e.tag == "title") {
      // Looks at each </ in turn and compares in lower case, so </SCRIPT> closes a script while
      // </b> inside its text is stepped over.
      std::string close = "</" + e.tag;
      size_t end = i;
      for (;;) {
        end = h.find("</", end);
        if (end == std::string::npos || Lower(h.substr(end, close.size())) == close) break;
        end += 2;
      }
      if (end == std::string::npos) end = h.size();
      std::string text = h.substr(i, end - i);
      if (e.tag == "script") {
        // A missing or empty type means JavaScript. A script of another type is not queued to run
        // but still appears among the elements.
        std::string type = e.attributes.count("type") ? Lower(e.attributes["type"]) : "";
        bool runs =
            type.empty() || type == "text/javascript" || type == "application/javascript" || type == "module";
        if (runs) {
          PageScript s;
          s.src = e.attributes.count("src") ? e.attributes["src"] : "";
          // Script text is stored undecoded, unlike that of title and textarea: &lt; in code stays
          // as written.
          s.code = text;
          // |i| still points just after the start tag, so this is the line on which the code
          // begins.
          s.line = line_at(i);
          page.scripts.push_back(s);
        }
      } else if (e.tag == "title") {
        page.title = DecodeEntities(text);
      } else if (e.tag == "textarea") {
        // emplace keeps a value attribute already written on the tag.
        e.attributes.emplace("value", DecodeEntities(text));
      }
      size_t gt = end == h.size() ? end : h.find('>', end);
      i = gt == std::string::npos ? h.size() : gt + 1;
    }
    DeclarePaint(e, page, have_body_background);
    // The element is moved from here, so DeclarePaint has to run first.
    page.elements.push_back(std::move(e));
  }
  return page;
}

std::string ResolveUrl(const std::string& base, const std::string& rel) {
  size_t colon = rel.find(':');
  size_t slash = rel.find('/');
  // A colon before any slash marks a scheme, so the URL is already absolute; in a/b:c the colon is
  // part of a path.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return rel;
  std::string b = base;
  if (rel.empty()) return b.substr(0, b.find('#'));
  if (rel[0] == '#') return b.substr(0, b.find('#')) + rel;
  if (rel[0] == '?') return b.substr(0, b.find_first_of("?#")) + rel;
  size_t scheme_end = b.find("://");
  size_t path_start = scheme_end == std::string::npos ? 0 : b.find('/', scheme_end + 3);
  if (path_start == std::string::npos) path_start = b.size();
  std::string origin = b.substr(0, path_start);
  std::string path = b.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  std::string joined;
  if (rel.rfind("//", 0) == 0) {
    return b.substr(0, scheme_end == std::string::npos ? 0 : scheme_end + 1) + rel;
  } else if (rel[0] == '/') {
    joined = rel;
  } else {
    joined = path.substr(0, path.rfind('/') + 1) + rel;
  }
  std::string query;
  // The query is cut off before the path is normalised, so dots and slashes inside it stay as they
  // are.
  size_t q = joined.find_first_of("?#");
  if (q != std::string::npos) {
    query = joined.substr(q);
    joined = joined.substr(0, q);
  }
  std::vector<std::string> parts;
  std::stringstream ss(joined);
  std::string seg;
  while (std::getline(ss, seg, '/')) {
    if (seg == "..") {
      // Going up from the root has no effect.
      if (!parts.empty()) parts.pop_back();
    } else if (seg != "." && !seg.empty()) {
      parts.push_back(seg);
    }
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  // Splitting loses a final slash, so it is put back here.
  if (!joined.empty() && joined.back() == '/') out += "/";
  if (out.empty()) out = "/";
  return origin + out + query;
}

bool IsEditableElement(const PageElement& e) {
  auto ce = e.attributes.find("contenteditable");
  // contenteditable without a value counts as true, and it is tested first, so it makes any
  // element editable, even a readonly input.
  if (ce != e.attributes.end() && Lower(ce->second) != "false") return true;
  if (e.tag == "textarea") return !e.attributes.count("readonly") && !e.attributes.count("disabled");
  if (e.tag != "input" || e.attributes.count("readonly") || e.attributes.count("disabled")) return false;
  auto t = e.attributes.find("type");
  // A missing type means text, and the empty entry in the list covers a type given without a
  // value. A type not listed, such as checkbox, is not editable.
  std::string type = t == e.attributes.end() ? "text" : Lower(t->second);
  static const char* text_types[] = {"text",     "search", "email", "url",  "tel",
                                     "password", "number", "date",  "time", "datetime-local",
                                     "month",    "week",   ""};
  return std::any_of(std::begin(text_types), std::end(text_types), [&](const char* x) { return type == x; });
}

bool IsFocusableElement(const PageElement& e) {
  static const char* tags[] = {"input", "textarea", "select", "button", "iframe"};
  if (std::any_of(std::begin(tags), std::end(tags), [&](const char* x) { return e.tag == x; })) return true;
  if (e.tag == "a" && e.attributes.count("href")) return true;
  // The mere presence of tabindex is enough, whatever its value, including -1.
  return e.attributes.count("tabindex") || IsEditableElement(e);
}

}  // namespace cef_impl
