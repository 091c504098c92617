// The inner archive of a plug-in package: every file of the plug-in folder,
// walked depth first in byte order of names. Small files are read and
// deflated ahead on worker threads while the archive is written in order;
// large files are streamed. Either way the bytes are the same on every run.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "formats/zip_writer.hpp"
#include "plugin/packager.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"

namespace tavik::plugin {
namespace {

constexpr size_t kReadBuffer = 1 << 20;
constexpr uint64_t kAheadMaxFile = 4 << 20;  // larger files are streamed on the calling thread
constexpr uint64_t kAheadWindow = 16 << 20;  // bytes of files read ahead at most

struct FileJob {
  fs::path path;
  std::string entryName;
  uint64_t size = 0;
  bool ahead() const { return size <= kAheadMaxFile; }
};

// Lists the folder's names in ascending byte order, descending into
// sub-folders at their place.
sys::Status collect(const fs::path& dir, const std::string& prefix, std::vector<FileJob>& jobs) {
  auto listed = sys::listDir(dir);
  if (!listed) return sys::fail(listed.error());
  std::vector<std::string> names = std::move(*listed);
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned

  for (const std::string& n : names) {
    fs::path child = dir / sys::pathFromUtf8(n);
    auto status = sys::linkStatus(child);
    if (!status) return sys::wrap("lstat " + sys::utf8Of(child), status.error());
    if (status->type == sys::FileType::kDirectory) {
      if (auto s = collect(child, prefix + n + "/", jobs); !s) return s;
    } else {
      jobs.push_back({std::move(child), prefix + n, status->size});
    }
  }
  return {};
}

// Opens a file to package; it must be a regular file itself: a symbolic link
// is not followed (it could point at any file of the machine, a signing key
// for one). Opening does not wait, so a FIFO is refused rather than blocking.
sys::Result<sys::InputFile> openRegular(const fs::path& path) {
  auto opened = sys::InputFile::openNoFollow(path);
  if (!opened) return sys::fail(opened.error());
  if (!*opened) return sys::fail(fmt::format("open {}: 通常のファイルではありません", sys::utf8Of(path)));
  sys::InputFile file = std::move(**opened);
  if (file.status().type == sys::FileType::kDirectory) {
    return sys::fail(sys::errnoError("read " + sys::utf8Of(path), EISDIR));
  }
  if (file.status().type != sys::FileType::kRegular) {
    return sys::fail(fmt::format("open {}: 通常のファイルではありません", sys::utf8Of(path)));
  }
  return file;
}

sys::Status streamFile(formats::ZipWriter& zip, const FileJob& job, std::vector<char>& buffer) {
  auto file = openRegular(job.path);
  if (!file) return sys::fail(file.error());
  if (auto s = zip.beginEntry(job.entryName, file->status().size); !s) return s;
  for (;;) {
    auto n = file->read(buffer.data(), buffer.size());
    if (!n) return sys::fail(n.error());
    if (*n == 0) break;
    if (auto s = zip.write(buffer.data(), *n); !s) return s;
    if (auto s = sys::checkInterrupted(); !s) return s;
  }
  return zip.endEntry();
}

sys::Result<formats::ZipWriter::Deflated> readAndDeflate(const FileJob& job, formats::ZipDeflater& deflater,
                                                         std::string& data) {
  auto file = openRegular(job.path);
  if (!file) return sys::fail(file.error());
  data.resize(static_cast<size_t>(file->status().size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(data.size() * 2);
    auto n = file->read(data.data() + have, data.size() - have);
    if (!n) return sys::fail(n.error());
    if (*n == 0) break;
    have += *n;
  }
  if (have > kAheadMaxFile * 2) {  // grew a lot since the walk: too big to hold
    return sys::fail(fmt::format("read {}: 読み込み中にファイルが変更されました", sys::utf8Of(job.path)));
  }
  return deflater.deflate(std::string_view(data.data(), have));
}

// Files read and deflated ahead by worker threads, handed over in order.
struct Ahead {
  struct Slot {
    bool done = false;
    std::optional<sys::Result<formats::ZipWriter::Deflated>> result;
  };

  const std::vector<FileJob>& jobs;
  std::vector<Slot> slots;
  std::mutex mu;
  std::condition_variable work, finished;
  size_t nextClaim = 0;   // next job a worker takes
  size_t claimLimit = 0;  // jobs below this may be taken
  bool stop = false;
  std::vector<std::thread> workers;

  explicit Ahead(const std::vector<FileJob>& j) : jobs(j), slots(j.size()) {
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { run(); });
  }
  ~Ahead() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    work.notify_all();
    for (auto& t : workers) t.join();
  }

  void run() {
    formats::ZipDeflater deflater(kContentsLevel);
    std::string data;
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock lock(mu);
        work.wait(lock, [&] { return stop || nextClaim < claimLimit; });
        if (stop) return;
        i = nextClaim++;
      }
      if (!jobs[i].ahead()) continue;
      auto result = readAndDeflate(jobs[i], deflater, data);
      if (data.capacity() > kAheadMaxFile * 2) std::string().swap(data);
      {
        std::lock_guard lock(mu);
        slots[i].result = std::move(result);
        slots[i].done = true;
      }
      finished.notify_all();
    }
  }

  // Lets workers take jobs up to `limit`.
  void allow(size_t limit) {
    {
      std::lock_guard lock(mu);
      claimLimit = limit;
    }
    work.notify_all();
  }

  sys::Result<formats::ZipWriter::Deflated> take(size_t i) {
    std::unique_lock lock(mu);
    finished.wait(lock, [&] { return slots[i].done; });
    auto result = std::move(*slots[i].result);
    slots[i].result.reset();
    return result;
  }
};

sys::Status writeEntries(formats::ZipWriter& zip, const std::vector<FileJob>& jobs) {
  Ahead ahead(jobs);
  std::vector<char> buffer(kReadBuffer);
  size_t limit = 0;
  uint64_t inFlight = 0;  // bytes of files taken ahead and not yet written
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (auto s = sys::checkInterrupted(); !s) return s;
    while (limit < jobs.size() &&
           (limit <= i || !jobs[limit].ahead() || inFlight + jobs[limit].size <= kAheadWindow)) {
      if (jobs[limit].ahead()) inFlight += jobs[limit].size;
      ++limit;
    }
    ahead.allow(limit);
    const FileJob& job = jobs[i];
    if (!job.ahead()) {
      if (auto s = streamFile(zip, job, buffer); !s) return s;
      continue;
    }
    auto deflated = ahead.take(i);
    if (!deflated) return sys::fail(deflated.error());
    if (auto s = zip.addDeflated(job.entryName, *deflated); !s) return s;
    inFlight -= job.size;
  }
  return {};
}

}  // namespace

namespace {

sys::Status writeContents(formats::ZipWriter& zip, const fs::path& sourceDir) {
  sys::Status walked;
  std::vector<FileJob> jobs;
  auto status = sys::linkStatus(sourceDir);
  if (!status) {
    walked = sys::wrap("lstat " + sys::utf8Of(sourceDir), status.error());
  } else if (status->type != sys::FileType::kDirectory) {
    walked = sys::fail(sys::errnoError("open " + sys::utf8Of(sourceDir), ENOTDIR));
  } else {
    walked = collect(sourceDir, "", jobs);
  }
  if (walked) walked = writeEntries(zip, jobs);
  sys::Status finished = zip.finish();
  if (!walked) return walked;
  return finished;
}

}  // namespace

sys::Status createContentsZip(const fs::path& sourceDir, const fs::path& outputPath) {
  auto zip = formats::ZipWriter::create(outputPath, kContentsLevel);
  if (!zip) return sys::fail(zip.error());
  return writeContents(*zip, sourceDir);
}

sys::Status createContentsZip(const fs::path& sourceDir, const sys::UnnamedFile& file,
                              const fs::path& shownPath) {
  auto zip = formats::ZipWriter::adopt(file, shownPath, kContentsLevel);
  if (!zip) return sys::fail(zip.error());
  return writeContents(*zip, sourceDir);
}

}  // namespace tavik::plugin
