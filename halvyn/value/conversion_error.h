// The CEF layer's exceptions: norvik::cef::ConversionError is the failure of every conversion between V8
// values, CEF values and the action stream.
#pragma once

#include <string>

#include "value_deps.h"

namespace norvik::cef {

class Exception : public norvik::Exception {
 public:
  using norvik::Exception::Exception;
};

class ConversionError : public Exception {
 public:
  using Exception::Exception;
};

// A script exception raised while a page's value was read (a getter, a proxy's trap): the conversion stops
// there, and the page's call throws it rather than going on. what() is the thrown value as text.
class ScriptException : public ConversionError {
 public:
  using ConversionError::ConversionError;
};

[[noreturn]] void ThrowConversionError(std::string message);

// Conversions in both directions and the action stream refuse values nested deeper than this.
constexpr int kMaxConversionDepth = 500;

// Throws ConversionError when |depth| is past kMaxConversionDepth.
void CheckConversionDepth(int depth);

}  // namespace norvik::cef
