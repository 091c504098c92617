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
#include "sys/files/dir_watcher.hpp"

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

// A folder replaced as a checkout or an editor does it is watched again by
// its path: a settings page written into the new folder qualifies, whether it
// was there before the watch came back or came afterwards.
TEST(DirWatcher, AReplacedFolderIsWatchedAgain) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> replace;  // leaves an empty folder at the path
  };
  const std::vector<Case> cases = {
      {"removed and made again",
       [](const fs::path& d) {
         fs::remove_all(d);
         fs::create_directory(d);
       }},
      {"renamed away and made again",
       [](const fs::path& d) {
         fs::remove_all(d.string() + ".old");
         fs::rename(d, d.string() + ".old");
         fs::create_directory(d);
       }},
      {"a new folder renamed over it",
       [](const fs::path& d) {
         fs::create_directory(d.string() + ".new");
         fs::remove_all(d);
         fs::rename(d.string() + ".new", d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    const fs::path dir = parent.path / "config";
    fs::create_directory(dir);
    put(dir / "index.html", "<p>old</p>\n");
    auto watcher = sys::openDirWatcher();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(sys::addWatchDir(*watcher, dir));
    // Twice: after the first replacement the new folder is replaced too.
    for (int round = 0; round < 2; ++round) {
      c.replace(dir);
      put(dir / "index.html", "<p>new</p>\n");
      put(dir / "end-marker", "");
      bool qualified = false;
      bool sawEnd = false;
      for (;;) {
        sys::WatchItem item = sys::nextWatchEvent(*watcher);
        auto* event = std::get_if<sys::WatchEvent>(&item);
        ASSERT_NE(event, nullptr) << "the stream ended in round " << round;
        qualified = qualified || (event->path == dir / "index.html" && dev::isConfigPageChange(*event));
        // What the new folder held when it was found is reported in any
        // order: take all of it.
        sawEnd = sawEnd || event->path == dir / "end-marker";
        if (sawEnd && watcher->pending.empty()) break;
      }
      EXPECT_TRUE(qualified) << "round " << round;
      // Later writes are seen as well.
      put(dir / "index.html", "<p>again</p>\n");
      sys::WatchItem item = sys::nextWatchEvent(*watcher);
      auto* event = std::get_if<sys::WatchEvent>(&item);
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(event->path, dir / "index.html");
      EXPECT_TRUE(dev::isConfigPageChange(*event));
      fs::remove(dir / "end-marker");
      while (true) {  // drain the events of the clean-up
        sys::WatchItem more = sys::nextWatchEvent(*watcher);
        auto* e = std::get_if<sys::WatchEvent>(&more);
        ASSERT_NE(e, nullptr);
        if (e->path == dir / "end-marker" && (e->kinds & sys::kWatchRemove) != 0) break;
      }
    }
  }
}

// Only the folder and its parent both gone end the streams.
TEST(DirWatcher, TheFolderGoneWithItsParentEndsTheStream) {
  TempDir top;
  const fs::path dir = top.path / "src" / "config";
  fs::create_directories(dir);
  auto watcher = sys::openDirWatcher();
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(sys::addWatchDir(*watcher, dir));
  fs::remove_all(top.path / "src");
  for (int i = 0; i < 100; ++i) {
    sys::WatchItem item = sys::nextWatchEvent(*watcher);
    if (std::holds_alternative<sys::WatchClosed>(item)) return;
    ASSERT_TRUE(std::holds_alternative<sys::WatchEvent>(item));
  }
  ADD_FAILURE() << "the stream did not end";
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
