// CefTime: cef_time_t with conversion from and to seconds since the Unix epoch.
#pragma once

#include "internal/cef_export.h"
#include "internal/cef_types.h"

class CEF_EXPORT CefTime : public cef_time_t {
 public:
  CefTime();
  explicit CefTime(double seconds_since_epoch) : CefTime() { SetDoubleT(seconds_since_epoch); }

  // Seconds since 1970-01-01 00:00:00 UTC, with the milliseconds as a fraction.
  void SetDoubleT(double seconds);
  double GetDoubleT() const;
};
