// The base exception of the Norvik library and the plug-in, and the require check.
#pragma once

#include <exception>
#include <string>

namespace norvik {

// Carries one UTF-8 message; what() returns it for as long as the exception lives.
class Exception : public std::exception {
 public:
  explicit Exception(std::string&& message) : message_(std::move(message)) {}
  explicit Exception(const std::string& message) : message_(message) {}
  Exception(const Exception& other) = default;
  ~Exception() override;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Throws the one require failure, "require failed", with no further detail.
[[noreturn]] void RequireFailed();

// A precondition: false throws through RequireFailed.
inline void require(bool condition) {
  if (!condition) RequireFailed();
}

}  // namespace norvik
