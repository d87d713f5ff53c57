// Page files (documents, scripts) read on a thread of their own: no file a page names (a named pipe, a
// device, a huge file) can hold the UI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "internal/cef_types.h"

namespace cef_impl {

// The most bytes one page file may have.
constexpr size_t kMaxPageFileBytes = size_t{32} << 20;

struct PageFile {
  cef_errorcode_t error = ERR_NONE;
  std::string text;
  // Why the file was refused (it is not a regular file, or too large), for the page's console; empty
  // when it was read or is not there.
  std::string refusal;
};

// Reads |path| when it is a regular file of at most kMaxPageFileBytes. Any thread; never blocks on
// what is not a regular file.
PageFile ReadPageFile(const std::string& path);

// Reads |path| on the file thread and hands the result to |done| on the UI thread. False when the
// runtime is not running.
bool ReadPageFileAsync(const std::string& path, std::function<void(PageFile)> done);

// Runtime shutdown: waits for the read under way, drops the others.
void StopFileThread();

}  // namespace cef_impl
