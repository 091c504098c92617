#include "sys/host/local_time.hpp"

#include <time.h>

namespace tavik::sys {

LocalTime localTime(std::time_t when) {
  LocalTime local;
  ::localtime_s(&local.fields, &when);
  // The offset is the local calendar time read as if it were UTC, less the
  // moment itself (daylight saving time included).
  std::tm asUtc = local.fields;
  local.utcOffsetSeconds = static_cast<long>(::_mkgmtime(&asUtc) - when);
  return local;
}

}  // namespace tavik::sys
