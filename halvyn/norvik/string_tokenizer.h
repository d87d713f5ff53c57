// Gives each distinct text one stable pointer, so texts compare by pointer.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

namespace norvik {

class StringTokenizer {
 public:
  static std::shared_ptr<StringTokenizer> Create();
  ~StringTokenizer();  // every pointer Intern returned becomes invalid
  StringTokenizer(const StringTokenizer&) = delete;
  StringTokenizer& operator=(const StringTokenizer&) = delete;

  // The one pointer for the text's content; null and "" give one process-wide empty string.
  // Safe to call from several threads at once. With textOutlivesTokenizer the caller's pointer is
  // kept instead of a copy.
  const char* Intern(const char* text, bool textOutlivesTokenizer = false);

  // Sizes of the arena chunks in the order they were allocated.
  std::vector<size_t> ChunkSizes() const;

  static constexpr size_t kChunkSize = 4096;

 private:
  StringTokenizer() = default;
  struct Less {
    bool operator()(const char* a, const char* b) const;
  };
  const char* CopyToArena(const char* text, size_t length);

  std::set<const char*, Less> texts_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> chunkSizes_;
  char* write_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace norvik
