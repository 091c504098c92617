#pragma once
// A moment as a calendar date and clock time in the local time zone.

#include <ctime>

namespace tavik::sys {

struct LocalTime {
  std::tm fields{};           // date and time of day in the local time zone
  long utcOffsetSeconds = 0;  // how far the local time zone is ahead of UTC then
};

LocalTime localTime(std::time_t when);

}  // namespace tavik::sys
