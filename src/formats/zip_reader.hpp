#pragma once
// A small reader of ZIP archives held in memory: stored and deflated entries,
// CRC-32 checked, sizes taken from the central directory (so entries written
// with a trailing data descriptor read as well). ZIP64, encryption and
// multi-disk archives are refused. Limits keep a hostile archive from
// exhausting memory.

#include <cstddef>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace tavik::formats {

struct ZipEntry {
  std::string name;
  std::string data;  // uncompressed bytes; empty for a folder entry
  bool isFolder = false;
};

struct ZipLimits {
  std::size_t maxEntries = 0;
  std::size_t maxTotalBytes = 0;  // all entries, uncompressed
};

// Every entry in central-directory order, or what is wrong with the archive.
tl::expected<std::vector<ZipEntry>, std::string> readZip(const std::string& archive, const ZipLimits& limits);

}  // namespace tavik::formats
