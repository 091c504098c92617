#pragma once
// What the platform accepts, known to the REST client and to the platform
// stand-in alike.

#include <cstdint>

namespace tavik::nimbase {

// The largest request body the platform takes: 64 MiB. An upload's body is
// the package with its multipart framing of a few hundred bytes.
inline constexpr std::uint64_t kMaxRequestBytes = std::uint64_t{64} * 1024 * 1024;

}  // namespace tavik::nimbase
