/*
 * Writes a ZIP archive as a stream that never seeks back, compressing each entry with raw deflate.
 * ZipWriter::create or adopt sets up the file and one z_stream. Each entry is then either
 * beginEntry, write and endEntry, or a single addDeflated call for data that ZipDeflater has
 * already compressed. finish writes the central directory and the end record and closes the file.
 * All output passes through one buffer in State, and the first error stored there is returned by
 * every later call.
 */
#include "sys/zip_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>
#include <zlib.h>

#include "sys/utf8.hpp"

namespace tavik::sys {
namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndRecordSig = 0x06054b50;
constexpr uint16_t kVersion = 20;         // 2.0, host byte 0
constexpr uint16_t kMethodDeflate = 8;
// Bit 3 tells readers that the local header holds zero CRC and sizes, and that the real values
// come in a data descriptor after the data.
constexpr uint16_t kFlagDescriptor = 1u << 3;
// Bit 11 marks the entry name as UTF-8; needsUtf8Flag decides when it is set.
constexpr uint16_t kFlagUtf8 = 1u << 11;
// A 1 MiB output buffer: put and deflateInto write it to the file only when it is full, and finish
// writes out the rest.
constexpr size_t kBufferSize = 1 << 20;

// True for a name with bytes outside ASCII that form valid UTF-8; only such
// a name is marked as UTF-8 (a name in another encoding is left unmarked).
bool needsUtf8Flag(std::string_view name) {
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && utf8::isValid(name);
}

// What the central directory needs about one entry, gathered while the entry is written: the
// offset of its local header, its CRC and both sizes.
struct Entry {
  std::string name;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  uint64_t offset = 0;
};

}  // namespace

// Shared by all ZipWriter calls. position() is the file offset of the next byte, flushed plus
// used, which relies on the file starting empty at offset 0.
struct ZipWriter::State {
  std::string path;
  int fd = -1;
  ZipLimits limits;
  z_stream zs{};
  // Tells the destructor whether deflateEnd is owed, since zs is valid only after deflateInit2
  // succeeds.
  bool zsReady = false;
  std::vector<unsigned char> buf;  // output not yet written to the file
  size_t used = 0;
  uint64_t flushed = 0;            // bytes already written to the file
  std::vector<Entry> entries;
  bool inEntry = false;
  // Once set, every public call returns this error instead of writing, so a half-written archive
  // cannot be carried on.
  std::optional<Error> failed;

  ~State() {
    if (zsReady) deflateEnd(&zs);
    if (fd >= 0) ::close(fd);
  }

  uint64_t position() const { return flushed + used; }

  Status failWith(Error e) {
    failed = e;
    return tl::unexpected<Error>(std::move(e));
  }

  Status tooLarge(const std::string& what) {
    return failWith(makeError(fmt::format(
        "{}: {}が ZIP の上限 ({} バイト) を超えます (ZIP64 には対応していません)", path, what,
        limits.maxBytes)));
  }

  // Loops over short writes and retries on EINTR. flushed and used change only after the whole
  // buffer is written out, so position() stays correct.
  Status flushBuffer() {
    const unsigned char* p = buf.data();
    size_t left = used;
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failWith(errnoError("write " + path, errno));
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    flushed += used;
    used = 0;
    return {};
  }

  // Everything before the central directory must stay within the limit, so
  // that every entry offset and the directory's own offset can be recorded.
  Status checkPosition() {
    if (position() > limits.maxBytes) return tooLarge("アーカイブの大きさ");
    return {};
  }

  // Copies into the buffer and flushes each time it fills. For example, with 6 bytes free, a
  // 10-byte put copies 6, flushes the full buffer, then copies the last 4.
  Status put(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      if (used == buf.size()) {
        if (auto st = flushBuffer(); !st) return st;
      }
      size_t n = std::min(size, buf.size() - used);
      std::copy(p, p + n, buf.data() + used);
      used += n;
      p += n;
      size -= n;
    }
    return {};
  }

  // Little-endian, as ZIP requires: 0x1234 is written as 0x34 and then 0x12.
  Status put16(uint16_t v) {
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return put(b, 2);
  }
  Status put32(uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return put(b, 4);
  }

  // Runs deflate over the pending input straight into the output buffer.
  Status deflateInto(int flush) {
    // Output goes straight into the free tail of the buffer. Every byte deflate produces is
    // counted into the current entry's compressed size and checked against both limits.
    Entry& e = entries.back();
    for (;;) {
      if (used == buf.size()) {
        if (auto st = flushBuffer(); !st) return st;
      }
      zs.next_out = buf.data() + used;
      zs.avail_out = static_cast<uInt>(buf.size() - used);
      int rc = deflate(&zs, flush);
      // The bytes written this round are the amount by which avail_out shrank.
      size_t produced = (buf.size() - used) - zs.avail_out;
      used += produced;
      e.compressed += produced;
      if (rc == Z_STREAM_ERROR) return failWith(makeError(fmt::format("{}: deflate に失敗しました", path)));
      if (e.compressed > limits.maxBytes) return tooLarge(fmt::format("{} の圧縮後の大きさ", e.name));
      if (auto st = checkPosition(); !st) return st;
      // With Z_FINISH the loop runs until Z_STREAM_END, since draining may take several buffers.
      // Otherwise the call is done once all input is consumed and deflate stopped with room to
      // spare, which shows it had no more output ready.
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) return {};
      } else if (zs.avail_in == 0 && zs.avail_out != 0) {
        return {};
      }
    }
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, int level, ZipLimits limits) {
  auto s = std::make_unique<State>();
  s->path = path.string();
  s->limits = limits;
  // Negative window bits give raw deflate without the zlib header and checksum, the form that ZIP
  // stores; the CRC-32 is computed separately in write.
  if (deflateInit2(&s->zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(fmt::format("{}: deflate を初期化できません (レベル {})", s->path, level));
  }
  s->zsReady = true;
  // O_TRUNC empties an existing file, which position() relies on. The mode 0666 is reduced by the
  // umask.
  s->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (s->fd < 0) return fail(errnoError("open " + s->path, errno));
  s->buf.resize(kBufferSize);
  return ZipWriter(std::move(s));
}

Result<ZipWriter> ZipWriter::adopt(int fd, const std::filesystem::path& shownPath, int level, ZipLimits limits) {
  // Works on a private close-on-exec duplicate, so finish and the destructor close only that copy
  // and the caller keeps its own descriptor.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(errnoError("dup " + shownPath.string(), errno));
  auto s = std::make_unique<State>();  // the file is empty and at offset 0
  s->path = shownPath.string();
  s->limits = limits;
  s->fd = own;
  if (deflateInit2(&s->zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(fmt::format("{}: deflate を初期化できません (レベル {})", s->path, level));
  }
  s->zsReady = true;
  s->buf.resize(kBufferSize);
  return ZipWriter(std::move(s));
}

Status ZipWriter::beginEntry(std::string_view name, uint64_t expectedSize) {
  State& s = *s_;
  if (s.failed) return fail(*s.failed);
  // An fd below zero means finish has already run. These two misuse errors are returned without
  // failWith, so they do not mark the writer as failed.
  if (s.fd < 0 || s.inEntry) return fail(fmt::format("{}: 前のエントリが閉じられていません", s.path));
  if (s.entries.size() >= s.limits.maxEntries) {
    return s.failWith(makeError(fmt::format(
        "{}: エントリ数が ZIP の上限 ({} 個) を超えます (ZIP64 には対応していません)", s.path,
        s.limits.maxEntries)));
  }
  // The name length is a 16-bit header field, so a name can be at most 65,535 bytes long.
  if (name.size() > 0xFFFF) return s.failWith(makeError(fmt::format("{}: エントリ名が長すぎます", s.path)));
  // expectedSize lets an entry that is known to be too large fail before any of it is written.
  if (expectedSize > s.limits.maxBytes) return s.tooLarge(fmt::format("{} の大きさ", name));

  Entry e;
  e.name = std::string(name);
  e.flags = kFlagDescriptor | (needsUtf8Flag(name) ? kFlagUtf8 : 0);
  // The local header starts at the current position, which the central directory later records as
  // this entry's offset.
  e.offset = s.position();
  s.entries.push_back(std::move(e));
  s.inEntry = true;
  const Entry& cur = s.entries.back();

  Status st = s.put32(kLocalHeaderSig);
  if (st) st = s.put16(kVersion);                                   // version needed
  if (st) st = s.put16(cur.flags);
  if (st) st = s.put16(kMethodDeflate);
  // Time, date, CRC and sizes are written as zero here; the real CRC and sizes follow in the data
  // descriptor.
  if (st) st = s.put32(0);                                          // time and date
  if (st) st = s.put32(0);                                          // CRC-32 (in descriptor)
  if (st) st = s.put32(0);                                          // compressed size
  if (st) st = s.put32(0);                                          // uncompressed size
  if (st) st = s.put16(static_cast<uint16_t>(name.size()));
  if (st) st = s.put16(0);                                          // extra field length
  if (st) st = s.put(name.data(), name.size());
  if (st) st = s.checkPosition();
  if (!st) return st;
  // The reset comes after the header, so each entry is a fresh deflate stream on the same z_stream
  // without allocating again.
  if (deflateReset(&s.zs) != Z_OK) return s.failWith(makeError(fmt::format("{}: deflate に失敗しました", s.path)));
  return {};
}

Status ZipWriter::write(const void* data, size_t size) {
  State& s = *s_;
  if (s.failed) return fail(*s.failed);
  if (!s.inEntry) return fail(fmt::format("{}: エントリが開かれていません", s.path));
  Entry& e = s.entries.back();
  const auto* p = static_cast<const unsigned char*>(data);
  // The running size is checked before the slice is hashed and compressed, so data past the limit
  // is never compressed.
  while (size > 0) {
    // zlib counts in 32 bits; feed large blocks in slices.
    size_t n = std::min<size_t>(size, 1u << 30);
    // For example, a 3 GiB block goes in as three slices of 1 GiB each.
    e.uncompressed += n;
    if (e.uncompressed > s.limits.maxBytes) return s.tooLarge(fmt::format("{} の大きさ", e.name));
    e.crc = static_cast<uint32_t>(crc32_z(e.crc, p, n));
    s.zs.next_in = const_cast<Bytef*>(p);
    s.zs.avail_in = static_cast<uInt>(n);
    if (auto st = s.deflateInto(Z_NO_FLUSH); !st) return st;
    p += n;
    size -= n;
  }
  return {};
}

Status ZipWriter::endEntry() {
  State& s = *s_;
  if (s.failed) return fail(*s.failed);
  if (!s.inEntry) return fail(fmt::format("{}: エントリが開かれていません", s.path));
  // There is no new input: Z_FINISH only drains what deflate still holds and then ends the stream.
  s.zs.next_in = nullptr;
  s.zs.avail_in = 0;
  if (auto st = s.deflateInto(Z_FINISH); !st) return st;
  const Entry& e = s.entries.back();
  // The descriptor signature is followed by the CRC and the compressed and uncompressed sizes, the
  // values that the local header left as zero.
  Status st = s.put32(kDataDescriptorSig);
  if (st) st = s.put32(e.crc);
  if (st) st = s.put32(static_cast<uint32_t>(e.compressed));
  if (st) st = s.put32(static_cast<uint32_t>(e.uncompressed));
  if (st) st = s.checkPosition();
  if (!st) return st;
  // This is cleared only after the descriptor is out. Every error before this point went through
  // failWith, so the writer is already failed in that case.
  s.inEntry = false;
  return {};
}

// Stores bytes already compressed by ZipDeflater. The CRC and sizes come from the Deflated value,
// the bytes are copied as they are, and zs is not used.
Status ZipWriter::addDeflated(std::string_view name, const Deflated& entry) {
  if (auto st = beginEntry(name, entry.size); !st) return st;
  State& s = *s_;
  Entry& e = s.entries.back();
  e.crc = entry.crc;
  e.uncompressed = entry.size;
  e.compressed = entry.data.size();
  if (e.compressed > s.limits.maxBytes) return s.tooLarge(fmt::format("{} の圧縮後の大きさ", e.name));
  if (auto st = s.put(entry.data.data(), entry.data.size()); !st) return st;
  if (auto st = s.checkPosition(); !st) return st;
  const Entry& done = s.entries.back();
  Status st = s.put32(kDataDescriptorSig);
  if (st) st = s.put32(done.crc);
  if (st) st = s.put32(static_cast<uint32_t>(done.compressed));
  if (st) st = s.put32(static_cast<uint32_t>(done.uncompressed));
  if (st) st = s.checkPosition();
  if (!st) return st;
  s.inEntry = false;
  return {};
}

// A separate z_stream, set up on the first call and reset on later ones, so one ZipDeflater
// compresses many buffers independently of any ZipWriter.
struct ZipDeflater::Stream {
  z_stream zs{};
  bool ready = false;
  int level = 6;
  ~Stream() {
    if (ready) deflateEnd(&zs);
  }
};

ZipDeflater::ZipDeflater(int level) : s_(std::make_unique<Stream>()) { s_->level = level; }
ZipDeflater::~ZipDeflater() = default;

Result<ZipWriter::Deflated> ZipDeflater::deflate(std::string_view data) {
  Stream& s = *s_;
  if (!s.ready) {
    if (deflateInit2(&s.zs, s.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail(fmt::format("deflate を初期化できません (レベル {})", s.level));
    }
    s.ready = true;
  } else if (deflateReset(&s.zs) != Z_OK) {
    return fail("deflate に失敗しました");
  }
  ZipWriter::Deflated out;
  out.size = data.size();
  out.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  // deflateBound gives the largest possible output for this input, so a single Z_FINISH call is
  // expected to reach Z_STREAM_END. Any other result is an error, and the buffer is then cut to
  // what was written.
  out.data.resize(deflateBound(&s.zs, static_cast<uLong>(data.size())));
  s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.zs.avail_in = static_cast<uInt>(data.size());
  s.zs.next_out = reinterpret_cast<Bytef*>(out.data.data());
  s.zs.avail_out = static_cast<uInt>(out.data.size());
  if (::deflate(&s.zs, Z_FINISH) != Z_STREAM_END) return fail("deflate に失敗しました");
  out.data.resize(out.data.size() - s.zs.avail_out);
  return out;
}

// Convenience path for data held in memory: one begin, write and end, stopping at the first
// failure.
Status ZipWriter::addEntry(std::string_view name, std::string_view data) {
  if (auto st = beginEntry(name); !st) return st;
  if (auto st = write(data); !st) return st;
  return endEntry();
}

Status ZipWriter::finish() {
  State& s = *s_;
  if (s.failed) return fail(*s.failed);
  if (s.fd < 0) return fail(fmt::format("{}: アーカイブはすでに閉じられています", s.path));
  if (s.inEntry) return fail(fmt::format("{}: エントリが閉じられていません", s.path));
  // The central directory starts where the last entry's data descriptor ended.
  const uint64_t dirOffset = s.position();
  Status st;
  // One central header per recorded entry, in the order the entries were written. It repeats the
  // local header fields, now with the real CRC, the sizes and the offset of the local header.
  for (const Entry& e : s.entries) {
    if (st) st = s.put32(kCentralHeaderSig);
    if (st) st = s.put16(kVersion);  // version made by: 2.0, host 0
    if (st) st = s.put16(kVersion);  // version needed
    if (st) st = s.put16(e.flags);
    if (st) st = s.put16(kMethodDeflate);
    if (st) st = s.put32(0);         // time and date
    if (st) st = s.put32(e.crc);
    if (st) st = s.put32(static_cast<uint32_t>(e.compressed));
    if (st) st = s.put32(static_cast<uint32_t>(e.uncompressed));
    if (st) st = s.put16(static_cast<uint16_t>(e.name.size()));
    if (st) st = s.put16(0);         // extra field length
    if (st) st = s.put16(0);         // comment length
    if (st) st = s.put16(0);         // disk number
    if (st) st = s.put16(0);         // internal attributes
    if (st) st = s.put32(0);         // external attributes
    if (st) st = s.put32(static_cast<uint32_t>(e.offset));
    if (st) st = s.put(e.name.data(), e.name.size());
    if (!st) return st;
  }
  const uint64_t dirSize = s.position() - dirOffset;
  // The directory size is checked against the same limit, since the end record stores it in 32
  // bits.
  if (dirSize > s.limits.maxBytes) return s.tooLarge("セントラルディレクトリの大きさ");
  // beginEntry kept the entry count within maxEntries. The count is written twice, once for this
  // disk and once as the total.
  const auto count = static_cast<uint16_t>(s.entries.size());
  st = s.put32(kEndRecordSig);
  if (st) st = s.put16(0);  // this disk
  if (st) st = s.put16(0);  // disk of the central directory
  if (st) st = s.put16(count);
  if (st) st = s.put16(count);
  if (st) st = s.put32(static_cast<uint32_t>(dirSize));
  if (st) st = s.put32(static_cast<uint32_t>(dirOffset));
  if (st) st = s.put16(0);  // comment length
  // The last flush writes out everything still buffered before the descriptor is closed.
  if (st) st = s.flushBuffer();
  if (!st) return st;
  // fd is cleared before close, even if close then fails. The destructor therefore never closes it
  // a second time, and a later finish reports the archive as closed.
  int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) return s.failWith(errnoError("close " + s.path, errno));
  return {};
}

}  // namespace tavik::sys
