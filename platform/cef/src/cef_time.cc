// CefTime conversions through the C library's UTC calendar functions.
#include "internal/cef_time.h"

#include <cmath>
#include <ctime>

// Converts between seconds since the Unix epoch and UTC calendar fields, holding the sub-second
// part in millisecond.
CefTime::CefTime() : cef_time_t{} {}

void CefTime::SetDoubleT(double seconds) {
  // Floor, not truncation, keeps the fraction non-negative: -0.25 becomes -1 whole second plus 750
  // ms.
  double whole = std::floor(seconds);
  auto t = static_cast<time_t>(whole);
  struct tm tm {};
  gmtime_r(&t, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day_of_week = tm.tm_wday;
  day_of_month = tm.tm_mday;
  hour = tm.tm_hour;
  minute = tm.tm_min;
  second = tm.tm_sec;
  millisecond = static_cast<int>(std::lround((seconds - whole) * 1000.0));
  // A fraction of 0.9996 rounds to 1000, which is clamped instead of carried into second.
  if (millisecond > 999) millisecond = 999;
}

double CefTime::GetDoubleT() const {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day_of_month;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<double>(timegm(&tm)) + millisecond / 1000.0;
}
