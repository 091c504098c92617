/*
 * Fills LocalTime with localtime_r and takes the UTC offset from tm_gmtoff, which counts daylight
 * saving time.
 */
#include "sys/host/local_time.hpp"

namespace tavik::sys {

LocalTime localTime(std::time_t when) {
  LocalTime local;
  ::localtime_r(&when, &local.fields);
  local.utcOffsetSeconds = local.fields.tm_gmtoff;
  return local;
}

}  // namespace tavik::sys
