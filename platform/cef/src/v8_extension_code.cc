// Rewrites "native function Name();" declarations of extension code into bindings of the native functions.
// A small scanner skips strings, template texts, comments and regular expressions so that only code matches.
#include <cctype>

#include "v8_engine.h"

namespace cef_impl {
namespace {

// Copies extension source to an output text, turning each native function declaration into a
// variable read from a table. Scanner::Run walks the code once with i_, and each helper appends
// what it consumed to out_ and moves i_ past it. Strings, templates, comments and regular
// expressions are copied whole, so the word "native" inside them is not matched. last_ holds the
// latest significant token, by which a '/' is judged to divide or to start a regular expression.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Whether a '/' after |last| (the last significant character or keyword) starts a regular expression.
bool RegexMayFollow(const std::string& last) {
  static const char* const kKeywords[] = {"return", "typeof", "case", "do", "else", "in", "of",
                                          "new", "delete", "void", "throw", "instanceof", "yield"};
  if (last.empty()) return true;
  // A word ends an operand unless it is one of the keywords: "x / 2" divides, "return /x/" starts
  // a regular expression.
  if (IsIdentPart(last.back())) {
    for (const char* k : kKeywords) {
      if (last == k) return true;
    }
    return false;
  }
  return last != ")" && last != "]" && last != "}";
}

class Scanner {
 public:
  Scanner(const std::string& code, const std::string& table, const std::string& prefix,
          std::vector<std::string>& natives)
      : code_(code), table_(table), prefix_(prefix), natives_(natives) {}

  std::string Run() {
    while (i_ < code_.size()) {
      char c = code_[i_];
      char next = i_ + 1 < code_.size() ? code_[i_ + 1] : '\0';
      if (c == '/' && next == '/') {
        // The newline stays for the main loop, and last_ keeps the token from before the comment.
        CopyUntil("\n", false);
      } else if (c == '/' && next == '*') {
        CopyUntil("*/", true);
      } else if (c == '"' || c == '\'' || c == '`') {
        CopyQuoted(c);
        // One character assigned as such: GCC 12 wrongly sees overlapping copies (-Wrestrict) when
        // these short literals are assigned once inlined.
        last_.assign(1, '"');
      } else if (c == '/' && RegexMayFollow(last_)) {
        CopyRegex();
        // A finished regular expression is a value, so it is recorded like a closing parenthesis
        // and a '/' after it divides.
        last_.assign(1, ')');
      } else if (IsIdentStart(c)) {
        Word();
      } else {
        out_ += c;
        ++i_;
        if (!std::isspace(static_cast<unsigned char>(c))) last_ = std::string(1, c);
      }
    }
    return out_;
  }

 private:
  void CopyUntil(const char* end, bool include_end) {
    size_t stop = code_.find(end, i_ + 2);
    size_t upto = stop == std::string::npos ? code_.size() : stop + (include_end ? std::char_traits<char>::length(end) : 0);
    out_.append(code_, i_, upto - i_);
    i_ = upto;
  }
  void CopyQuoted(char quote) {
    size_t j = i_ + 1;
    while (j < code_.size() && code_[j] != quote) {
      // An escaped character is skipped with its backslash, so \" does not end the text. A
      // backslash at the very end takes j past the code; the min below brings it back.
      if (code_[j] == '\\') ++j;
      ++j;
    }
    j = std::min(j + 1, code_.size());
    out_.append(code_, i_, j - i_);
    i_ = j;
  }
  void CopyRegex() {
    size_t j = i_ + 1;
    // Inside [...] a '/' does not end the expression: /[/]/ is copied as one.
    bool in_class = false;
    while (j < code_.size() && code_[j] != '\n' && (in_class || code_[j] != '/')) {
      if (code_[j] == '\\') ++j;
      else if (code_[j] == '[') in_class = true;
      else if (code_[j] == ']') in_class = false;
      ++j;
    }
    j = std::min(j + 1, code_.size());
    out_.append(code_, i_, j - i_);
    i_ = j;
  }
  size_t SkipSpace(size_t j) const {
    while (j < code_.size() && std::isspace(static_cast<unsigned char>(code_[j]))) ++j;
    return j;
  }
  size_t Ident(size_t j) const {
    while (j < code_.size() && IsIdentPart(code_[j])) ++j;
    return j;
  }
  void Word() {
    size_t end = Ident(i_);
    std::string word = code_.substr(i_, end - i_);
    // TryNative changes nothing before it returns false, so the word can then be copied as an
    // ordinary identifier.
    if (word == "native" && TryNative(end)) return;
    out_ += word;
    i_ = end;
    last_ = word;
  }
  // Matches: native <space> function <space> Name ( ... ) [;]
  bool TryNative(size_t j) {
    size_t k = SkipSpace(j);
    // At least one space must follow "native", and the test below asks for one after "function",
    // so "functionFoo" does not match.
    if (k == j || code_.compare(k, 8, "function") != 0) return false;
    size_t name_begin = SkipSpace(k + 8);
    if (name_begin == k + 8 || name_begin >= code_.size() || !IsIdentStart(code_[name_begin])) return false;
    size_t name_end = Ident(name_begin);
    size_t open = SkipSpace(name_end);
    if (open >= code_.size() || code_[open] != '(') return false;
    // The parameters are not parsed; the first ')' ends the list.
    size_t close = code_.find(')', open);
    if (close == std::string::npos) return false;
    size_t after = SkipSpace(close + 1);
    size_t stop = (after < code_.size() && code_[after] == ';') ? after + 1 : close + 1;
    std::string name = code_.substr(name_begin, name_end - name_begin);
    natives_.push_back(name);
    // With the prefix "0:", Foo becomes: var Foo = table["0:Foo"]; where "table" stands for the
    // text in table_.
    out_ += "var " + name + " = " + table_ + "[\"" + prefix_ + name + "\"];";
    // A declaration spread over three lines gives back its two newlines here, so later code stays
    // on its lines.
    for (size_t p = i_; p < stop; ++p) {
      if (code_[p] == '\n') out_ += '\n';
    }
    i_ = stop;
    last_.assign(1, ';');
    return true;
  }

  // References to the caller's strings, so the scanner must not outlive the call that made it.
  const std::string& code_;
  const std::string& table_;
  const std::string& prefix_;
  std::vector<std::string>& natives_;
  std::string out_;
  std::string last_;
  size_t i_ = 0;
};

}  // namespace

std::string RewriteExtensionCode(const std::string& code, const std::string& table, const std::string& prefix,
                                 std::vector<std::string>& natives) {
  return Scanner(code, table, prefix, natives).Run();
}

}  // namespace cef_impl
