#pragma once
// The dev server's port, checked before the dev command deploys anything:
// the loader fetches from that very port, so a dev server moved to another
// one would leave the plug-in silently missing from the page.

#include <string_view>

#include "sys/error.hpp"

namespace tavik::dev {

// Fails, naming the port and where the system tells the process holding it,
// when the port of the development origin is taken.
sys::Status checkDevServerPort(std::string_view origin);

}  // namespace tavik::dev
