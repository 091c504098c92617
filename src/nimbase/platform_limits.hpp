#pragma once
// What the platform accepts, known to the REST client and to the platform
// stand-in alike.

#include <cstdint>

namespace tavik::nimbase {

// The largest request body the platform takes: 64 MiB. An upload's body is
// the package with its multipart framing of a few hundred bytes.
inline constexpr std::uint64_t kMaxRequestBytes = std::uint64_t{64} * 1024 * 1024;

// The most entries either archive of a package may hold, and the most bytes
// all entries of one archive may hold when uncompressed.
inline constexpr std::uint64_t kMaxPackageEntries = 10000;
inline constexpr std::uint64_t kMaxPackageContentBytes = std::uint64_t{256} * 1024 * 1024;

}  // namespace tavik::nimbase
