// The version-text tokenizer.
#include "core/VersionString.h"

#include <sstream>

namespace Vexa {
namespace {
// The number at the start of `piece` (after blanks), by the stream rules; `fallback` when
// none can be read.
template <class T>
T ReadNumber(const std::string& piece, T fallback) {
  std::istringstream in(piece);
  T value;
  return in >> value ? value : fallback;
}
}  // namespace

void TokenizeVersionString(const std::string& text, unsigned int& major, unsigned int& minor, int& build,
                           std::string& rest) {
  build = -1;
  rest.clear();

  const std::size_t dot = text.find('.');
  major = ReadNumber(text.substr(0, dot), 0u);

  // Without a dot the minor number is searched for from the start of the text.
  const std::size_t minorStart = dot == std::string::npos ? 0 : dot + 1;
  std::size_t end = text.find_first_of(" .", minorStart);
  minor = ReadNumber(text.substr(minorStart, end == std::string::npos ? std::string::npos : end - minorStart),
                     0u);
  if (end == std::string::npos) return;

  if (text[end] == '.') {
    const std::size_t blank = text.find(' ', end + 1);
    build = ReadNumber(text.substr(end + 1, blank == std::string::npos ? std::string::npos : blank - end - 1),
                       -1);
    if (blank == std::string::npos) return;
    end = blank;
  }
  rest = text.substr(end + 1);
}

}  // namespace Vexa
