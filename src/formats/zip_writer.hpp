#pragma once
// A streaming writer of plain ZIP archives (PKWARE APPNOTE, no ZIP64) with
// fixed, reproducible headers: every entry deflated (method 8), times and
// dates 0, version 2.0 (host 0), sizes and CRC-32 in a data descriptor
// (flag bit 3), flag bit 11 only for a non-ASCII UTF-8 name, no extra
// fields, no attributes, no comments. Nothing of the file system or the
// clock enters the archive, so the same input gives the same bytes.
//
// Every write, the final flush and the close are checked. When an archive
// would need ZIP64 (an entry or the archive reaching 4 GiB, 65535 entries or
// more) the writer fails with an error saying so instead of writing a corrupt
// archive. After the first failure every call returns that same error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "sys/error.hpp"
#include "sys/files/unnamed_file.hpp"

namespace tavik::formats {

// Largest values a plain ZIP can record; the all-ones values are ZIP64 marks.
struct ZipLimits {
  uint64_t maxEntries = 0xFFFE;
  uint64_t maxBytes = 0xFFFFFFFE;  // an entry's sizes, and the archive before its central directory
};

class ZipWriter {
 public:
  // Creates or truncates `path` (opened read-write, 0666 before the umask).
  // `level` is the zlib deflate level, 0 to 9.
  static sys::Result<ZipWriter> create(const std::filesystem::path& path, int level, ZipLimits limits = {});
  // Writes into an empty file without a name: the writer keeps a handle of
  // its own (closed by finish), the file stays open. `shownPath` names the
  // file in error texts.
  static sys::Result<ZipWriter> adopt(const sys::UnnamedFile& file, const std::filesystem::path& shownPath,
                                      int level, ZipLimits limits = {});

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Closes the file if the archive was not finished; the partial file stays.
  ~ZipWriter();

  // Starts an entry; the previous one must have been ended. `expectedSize`,
  // when known, lets an entry that can never fit fail before any byte of it
  // is read; the sizes actually written are checked in any case.
  sys::Status beginEntry(std::string_view name, uint64_t expectedSize = 0);
  // Appends bytes to the entry that is open.
  sys::Status write(const void* data, size_t size);
  sys::Status write(std::string_view data) { return write(data.data(), data.size()); }
  // Ends the open entry with its data descriptor.
  sys::Status endEntry();
  // Adds a whole entry whose bytes were deflated ahead (by deflateForZip with
  // this writer's level, for example on another thread).
  struct Deflated;
  sys::Status addDeflated(std::string_view name, const Deflated& entry);
  // beginEntry + write + endEntry.
  sys::Status addEntry(std::string_view name, std::string_view data);
  // Writes the central directory and the end record, flushes and closes the
  // file. Only a successful finish means the archive is complete.
  sys::Status finish();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// An entry's data deflated ahead: raw deflate bytes with the CRC-32 and size
// of the original. The same bytes as streaming them through write().
struct ZipWriter::Deflated {
  std::string data;
  uint32_t crc = 0;
  uint64_t size = 0;
};
// Deflates data for ZipWriter::addDeflated, reusing one zlib stream; one
// deflater per thread.
struct ZipDeflater {
  ZipDeflater(int level);
  ~ZipDeflater();
  ZipDeflater(const ZipDeflater&) = delete;
  ZipDeflater& operator=(const ZipDeflater&) = delete;
  sys::Result<ZipWriter::Deflated> deflate(std::string_view data);

 private:
  struct Stream;
  std::unique_ptr<Stream> s_;
};

}  // namespace tavik::formats
