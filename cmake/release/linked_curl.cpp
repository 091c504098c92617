// libcurl linked into the program (release builds): there is no library to
// open, so no load error to report.
#include "sys/stores/lazy_library.hpp"

namespace tavik::sys {
const char* const kCurlLibrary = "";
}
