/*
 * Streams a ZIP archive to a file one entry at a time, keeping only a 1 MiB output buffer and one
 * record per entry in State. Calls run in order: create or adopt; then, for each entry,
 * beginEntry, any writes and endEntry, or addEntry or addDeflated; then finish. An entry is a
 * local header with zero CRC and sizes, then raw deflate output, then a data descriptor. finish
 * writes the central directory from the records, then the end record, and closes the file. An
 * error stored through failWith is returned again by every later beginEntry, write, endEntry and
 * finish.
 */
#include "formats/zip_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <zlib.h>

#include "formats/zip_records.hpp"
#include "sys/files/file_descriptor.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::formats {
namespace {

// Output is gathered in a buffer of this many bytes (1 MiB) before each write to the file.
constexpr size_t kBufferSize = 1 << 20;

// The one deflate set-up of every entry: raw deflate (no zlib header) at the
// given level, default window and memory.
bool startRawDeflate(z_stream& zs, int level) {
  return deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

}  // namespace

struct ZipWriter::State {
  std::string path;
  int fd = -1;
  ZipLimits limits;
  z_stream zs{};
  // Tells the destructor whether deflateEnd is still owed.
  bool zsReady = false;
  std::vector<unsigned char> buf;  // output not yet written to the file
  size_t used = 0;
  uint64_t flushed = 0;  // bytes already written to the file
  std::vector<ZipEntryRecord> entries;
  bool inEntry = false;
  std::optional<sys::Error> failed;

  // Releases deflate and the descriptor when finish has not already done so.
  ~State() {
    if (zsReady) deflateEnd(&zs);
    if (fd >= 0) sys::closeQuietly(fd);
  }

  // Counts buffered bytes too, so this is the offset in the file that the next byte will have.
  uint64_t position() const { return flushed + used; }

  // Keeps a copy of the error so later calls fail with it as well.
  sys::Status failWith(sys::Error e) {
    failed = e;
    return tl::unexpected<sys::Error>(std::move(e));
  }

  sys::Status tooLarge(const std::string& what) {
    return failWith(
        sys::makeError(fmt::format("{}: {}が ZIP の上限 ({} バイト) を超えます (ZIP64 には対応していません)",
                                   path, what, limits.maxBytes)));
  }

  sys::Status flushBuffer() {
    if (auto st = sys::writeAllTo(fd, buf.data(), used, path); !st) return failWith(st.error());
    flushed += used;
    used = 0;
    return {};
  }

  // Everything before the central directory must stay within the limit, so
  // that every entry offset and the directory's own offset can be recorded.
  sys::Status checkPosition() {
    if (position() > limits.maxBytes) return tooLarge("アーカイブの大きさ");
    return {};
  }

  // Writes to the file only when the buffer is full, so every write but the last is 1 MiB.
  sys::Status put(const void* data, size_t size) {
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

  sys::Status put(std::string_view bytes) { return put(bytes.data(), bytes.size()); }

  // Ends the open entry with its data descriptor.
  sys::Status endWithDescriptor() {
    // The descriptor takes the CRC and sizes gathered in the last record. On failure inEntry stays
    // set, but the stored error already blocks every later call.
    sys::Status st = put(zipDataDescriptor(entries.back()));
    if (st) st = checkPosition();
    if (!st) return st;
    inEntry = false;
    return {};
  }

  // Runs deflate over the pending input straight into the output buffer.
  sys::Status deflateInto(int flush) {
    ZipEntryRecord& e = entries.back();
    // Each round frees room by flushing a full buffer, then lets deflate fill what is free.
    // Produced bytes count toward the compressed size at once, so crossing a limit fails within
    // one round.
    for (;;) {
      if (used == buf.size()) {
        if (auto st = flushBuffer(); !st) return st;
      }
      zs.next_out = buf.data() + used;
      zs.avail_out = static_cast<uInt>(buf.size() - used);
      int rc = deflate(&zs, flush);
      size_t produced = (buf.size() - used) - zs.avail_out;
      used += produced;
      e.compressed += produced;
      if (rc == Z_STREAM_ERROR)
        return failWith(sys::makeError(fmt::format("{}: deflate に失敗しました", path)));
      if (e.compressed > limits.maxBytes) return tooLarge(fmt::format("{} の圧縮後の大きさ", e.name));
      if (auto st = checkPosition(); !st) return st;
      // Z_FINISH must reach Z_STREAM_END. Otherwise the loop ends once all input is taken and
      // deflate left room unused, meaning it has nothing more to emit now; a full buffer always
      // leads to another round.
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

sys::Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, int level, ZipLimits limits) {
  auto s = std::make_unique<State>();
  s->path = sys::utf8Of(path);
  s->limits = limits;
  // Deflate is set up before the file is created, so a bad level leaves no file behind. If
  // creating the file fails, State's destructor still ends the deflate stream.
  if (!startRawDeflate(s->zs, level)) {
    return sys::fail(fmt::format("{}: deflate を初期化できません (レベル {})", s->path, level));
  }
  s->zsReady = true;
  TAVIK_TRY_ASSIGN(s->fd, sys::createTruncated(path));
  s->buf.resize(kBufferSize);
  return ZipWriter(std::move(s));
}

sys::Result<ZipWriter> ZipWriter::adopt(const sys::UnnamedFile& file, const std::filesystem::path& shownPath,
                                        int level, ZipLimits limits) {
  // The descriptor is duplicated so that finish and the destructor close the writer's own copy and
  // leave file.fd open.
  TAVIK_TRY_ASSIGN(const int own, sys::duplicateDescriptor(file.fd, sys::utf8Of(shownPath)));
  auto s = std::make_unique<State>();  // the file is empty and at offset 0
  s->path = sys::utf8Of(shownPath);
  s->limits = limits;
  s->fd = own;
  if (deflateInit2(&s->zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return sys::fail(fmt::format("{}: deflate を初期化できません (レベル {})", s->path, level));
  }
  s->zsReady = true;
  s->buf.resize(kBufferSize);
  return ZipWriter(std::move(s));
}

sys::Status ZipWriter::beginEntry(std::string_view name, uint64_t expectedSize) {
  State& s = *s_;
  if (s.failed) return sys::fail(*s.failed);
  // A negative fd means finish has run. These two refusals are not stored, so the writer is not
  // poisoned by them.
  if (s.fd < 0 || s.inEntry) return sys::fail(fmt::format("{}: 前のエントリが閉じられていません", s.path));
  if (s.entries.size() >= s.limits.maxEntries) {
    return s.failWith(sys::makeError(
        fmt::format("{}: エントリ数が ZIP の上限 ({} 個) を超えます (ZIP64 には対応していません)", s.path,
                    s.limits.maxEntries)));
  }
  // The name length is a 16-bit field in both headers.
  if (name.size() > 0xFFFF)
    return s.failWith(sys::makeError(fmt::format("{}: エントリ名が長すぎます", s.path)));
  // expectedSize lets an entry known to be too big fail before any byte is written; write and
  // addDeflated check the real sizes again.
  if (expectedSize > s.limits.maxBytes) return s.tooLarge(fmt::format("{} の大きさ", name));

  ZipEntryRecord e;
  e.name = std::string(name);
  e.flags = zipEntryFlags(name);
  // Taken before the local header is put, so it is where that header lands in the file.
  e.offset = s.position();
  s.entries.push_back(std::move(e));
  s.inEntry = true;

  sys::Status st = s.put(zipLocalHeader(s.entries.back()));
  if (st) st = s.checkPosition();
  if (!st) return st;
  // Each entry gets its own raw deflate stream at the level given to create or adopt.
  if (deflateReset(&s.zs) != Z_OK)
    return s.failWith(sys::makeError(fmt::format("{}: deflate に失敗しました", s.path)));
  return {};
}

sys::Status ZipWriter::write(const void* data, size_t size) {
  State& s = *s_;
  if (s.failed) return sys::fail(*s.failed);
  if (!s.inEntry) return sys::fail(fmt::format("{}: エントリが開かれていません", s.path));
  ZipEntryRecord& e = s.entries.back();
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // zlib counts in 32 bits; feed large blocks in slices.
    size_t n = std::min<size_t>(size, 1u << 30);
    e.uncompressed += n;
    // The limit is checked before the slice is hashed or compressed.
    if (e.uncompressed > s.limits.maxBytes) return s.tooLarge(fmt::format("{} の大きさ", e.name));
    // The CRC is chained over the slices from the record's starting value of 0, which is also
    // zlib's initial CRC.
    e.crc = static_cast<uint32_t>(crc32_z(e.crc, p, n));
    s.zs.next_in = const_cast<Bytef*>(p);
    s.zs.avail_in = static_cast<uInt>(n);
    if (auto st = s.deflateInto(Z_NO_FLUSH); !st) return st;
    p += n;
    size -= n;
  }
  return {};
}

sys::Status ZipWriter::endEntry() {
  State& s = *s_;
  if (s.failed) return sys::fail(*s.failed);
  if (!s.inEntry) return sys::fail(fmt::format("{}: エントリが開かれていません", s.path));
  // With no input, Z_FINISH only drains what deflate holds and closes the stream.
  s.zs.next_in = nullptr;
  s.zs.avail_in = 0;
  if (auto st = s.deflateInto(Z_FINISH); !st) return st;
  return s.endWithDescriptor();
}

sys::Status ZipWriter::addDeflated(std::string_view name, const Deflated& entry) {
  if (auto st = beginEntry(name, entry.size); !st) return st;
  State& s = *s_;
  ZipEntryRecord& e = s.entries.back();
  // The data is copied as finished raw deflate, as ZipDeflater makes it, with CRC and size taken
  // from entry as given. The writer's own stream is reset by beginEntry but not used here.
  e.crc = entry.crc;
  e.uncompressed = entry.size;
  e.compressed = entry.data.size();
  if (e.compressed > s.limits.maxBytes) return s.tooLarge(fmt::format("{} の圧縮後の大きさ", e.name));
  if (auto st = s.put(entry.data.data(), entry.data.size()); !st) return st;
  if (auto st = s.checkPosition(); !st) return st;
  return s.endWithDescriptor();
}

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

sys::Result<ZipWriter::Deflated> ZipDeflater::deflate(std::string_view data) {
  Stream& s = *s_;
  // The stream is set up on the first call and reset on later ones, so one z_stream serves every
  // call.
  if (!s.ready) {
    if (!startRawDeflate(s.zs, s.level)) {
      return sys::fail(fmt::format("deflate を初期化できません (レベル {})", s.level));
    }
    s.ready = true;
  } else if (deflateReset(&s.zs) != Z_OK) {
    return sys::fail("deflate に失敗しました");
  }
  ZipWriter::Deflated out;
  out.size = data.size();
  out.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  // deflateBound gives room for the worst case, so one Z_FINISH call must end the stream; the
  // buffer is then cut down to the bytes produced.
  out.data.resize(deflateBound(&s.zs, static_cast<uLong>(data.size())));
  s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.zs.avail_in = static_cast<uInt>(data.size());
  s.zs.next_out = reinterpret_cast<Bytef*>(out.data.data());
  s.zs.avail_out = static_cast<uInt>(out.data.size());
  if (::deflate(&s.zs, Z_FINISH) != Z_STREAM_END) return sys::fail("deflate に失敗しました");
  out.data.resize(out.data.size() - s.zs.avail_out);
  return out;
}

sys::Status ZipWriter::addEntry(std::string_view name, std::string_view data) {
  if (auto st = beginEntry(name); !st) return st;
  if (auto st = write(data); !st) return st;
  return endEntry();
}

sys::Status ZipWriter::finish() {
  State& s = *s_;
  if (s.failed) return sys::fail(*s.failed);
  if (s.fd < 0) return sys::fail(fmt::format("{}: アーカイブはすでに閉じられています", s.path));
  if (s.inEntry) return sys::fail(fmt::format("{}: エントリが閉じられていません", s.path));
  // Every descriptor was followed by checkPosition, so this offset is already within the limit.
  const uint64_t dirOffset = s.position();
  for (const ZipEntryRecord& e : s.entries) {
    if (auto st = s.put(zipCentralHeader(e)); !st) return st;
  }
  const uint64_t dirSize = s.position() - dirOffset;
  if (dirSize > s.limits.maxBytes) return s.tooLarge("セントラルディレクトリの大きさ");
  const auto count = static_cast<uint16_t>(s.entries.size());
  sys::Status st =
      s.put(zipEndRecord(count, static_cast<uint32_t>(dirSize), static_cast<uint32_t>(dirOffset)));
  if (st) st = s.flushBuffer();
  if (!st) return st;
  // fd is cleared before closing, so neither the destructor nor a second finish closes it again; a
  // second finish reports the archive as closed.
  int fd = s.fd;
  s.fd = -1;
  if (auto closed = sys::closeDescriptor(fd, s.path); !closed) return s.failWith(closed.error());
  return {};
}

}  // namespace tavik::formats
