// The directory watcher on a real folder: what each kind of change reports,
// and which changes count as a change of the settings page.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "dev/config_watcher.hpp"
#include "support/tavik_runner.hpp"
#include "sys/dir_watcher.hpp"

namespace tavik::test {
namespace {

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The events of `change` for entries named index.html, each event's kinds
// OR'ed into one value.
std::uint32_t kindsOf(const std::function<void(const fs::path&)>& prepare,
                      const std::function<void(const fs::path&)>& change, bool* qualifies) {
  TempDir dir;
  prepare(dir.path);
  auto watcher = sys::openDirWatcher();
  EXPECT_TRUE(watcher);
  EXPECT_TRUE(sys::addWatchDir(*watcher, dir.path));
  change(dir.path);
  put(dir.path / "end-marker", "");
  std::uint32_t kinds = 0;
  *qualifies = false;
  for (;;) {
    sys::WatchItem item = sys::nextWatchEvent(*watcher);
    auto* event = std::get_if<sys::WatchEvent>(&item);
    if (event == nullptr) {
      ADD_FAILURE() << "stream ended early";
      break;
    }
    if (event->path.filename() == "end-marker") break;
    EXPECT_EQ(event->path.parent_path(), dir.path);
    if (event->path.filename() != "index.html") continue;
    kinds |= event->kinds;
    *qualifies = *qualifies || dev::isConfigPageChange(*event);
  }
  return kinds;
}

TEST(DirWatcher, ReportsEachKindOfChangeAndOnlyCreationOrWritingQualifies) {
  auto none = [](const fs::path&) {};
  auto existing = [](const fs::path& d) { put(d / "index.html", "<p>old</p>\n"); };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare, change;
    std::uint32_t kinds;
    bool qualifies;
  };
  const std::vector<Case> cases = {
      {"created", none, [](const fs::path& d) { put(d / "index.html", "x"); },
       sys::kWatchCreate | sys::kWatchWrite, true},
      {"written in place", existing,
       [](const fs::path& d) {
         int fd = ::open((d / "index.html").c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "y", 1), 1);
         ::close(fd);
       },
       sys::kWatchWrite, true},
      {"renamed into place", none,
       [](const fs::path& d) {
         put(d / "index.html.tmp", "x");
         fs::rename(d / "index.html.tmp", d / "index.html");
       },
       sys::kWatchCreate, true},
      {"removed", existing, [](const fs::path& d) { fs::remove(d / "index.html"); }, sys::kWatchRemove,
       false},
      {"renamed away", existing, [](const fs::path& d) { fs::rename(d / "index.html", d / "old.html"); },
       sys::kWatchRename, false},
      {"mode changed", existing, [](const fs::path& d) { ::chmod((d / "index.html").c_str(), 0600); },
       sys::kWatchAttrib, false},
      {"another file written", existing, [](const fs::path& d) { put(d / "Index.html", "x"); }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool qualifies = false;
    EXPECT_EQ(kindsOf(c.prepare, c.change, &qualifies), c.kinds);
    EXPECT_EQ(qualifies, c.qualifies);
  }
}

TEST(DirWatcher, ClosingFromAnotherThreadEndsTheStreamAndAMissingFolderIsAnError) {
  TempDir dir;
  auto watcher = sys::openDirWatcher();
  ASSERT_TRUE(watcher);
  EXPECT_FALSE(sys::addWatchDir(*watcher, dir.path / "missing"));
  ASSERT_TRUE(sys::addWatchDir(*watcher, dir.path));
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sys::closeDirWatcher(*watcher);
  });
  EXPECT_TRUE(std::holds_alternative<sys::WatchClosed>(sys::nextWatchEvent(*watcher)));
  closer.join();
  EXPECT_TRUE(std::holds_alternative<sys::WatchClosed>(sys::nextWatchEvent(*watcher)));
}

}  // namespace
}  // namespace tavik::test
