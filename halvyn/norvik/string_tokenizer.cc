// The tokenizer's pool: an ordered set of texts and an arena of 4096-byte chunks.
#include "norvik/string_tokenizer.h"

#include <algorithm>
#include <cstring>

#include "norvik/spin_lock.h"

namespace norvik {
namespace {
// Interns texts: a lookup in a strcmp-ordered set returns the pointer already held, and a miss
// inserts the caller's pointer or an arena copy. The set, the chunks and the write position share
// the spin lock picked by the tokenizer's address. Null and empty texts return kEmpty and don't
// enter the set.
const char kEmpty[] = "";
}

std::shared_ptr<StringTokenizer> StringTokenizer::Create() {
  return std::shared_ptr<StringTokenizer>(new StringTokenizer());
}

StringTokenizer::~StringTokenizer() = default;

bool StringTokenizer::Less::operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }

const char* StringTokenizer::Intern(const char* text, bool textOutlivesTokenizer) {
  AddressSpinLockGuard guard(this);
  if (!text || !*text) return kEmpty;
  auto found = texts_.find(text);
  if (found != texts_.end()) return *found;
  const char* stored = textOutlivesTokenizer ? text : CopyToArena(text, std::strlen(text));
  texts_.insert(stored);
  return stored;
}

// The caller holds the lock. A text that doesn't fit starts a new chunk and the old tail stays
// unused. With its NUL, a text of 4095 bytes fills a standard chunk, while one of 5000 gets a
// chunk of 5001.
const char* StringTokenizer::CopyToArena(const char* text, size_t length) {
  if (static_cast<size_t>(end_ - write_) < length + 1) {
    size_t size = std::max(kChunkSize, length + 1);
    chunks_.push_back(std::make_unique<char[]>(size));
    chunkSizes_.push_back(size);
    write_ = chunks_.back().get();
    end_ = write_ + size;
  }
  char* copy = write_;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  write_ += length + 1;
  return copy;
}

std::vector<size_t> StringTokenizer::ChunkSizes() const {
  AddressSpinLockGuard guard(this);
  return chunkSizes_;
}

}  // namespace norvik
