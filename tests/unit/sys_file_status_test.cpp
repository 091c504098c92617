// File status from the operating system: the type of each kind of entry,
// with and without following a final symbolic link, and which failures
// count as "nothing there"; files opened without following a link; folder
// listings.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/tavik_runner.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using sys::FileType;

// A folder with one entry of each kind.
struct Entries {
  TempDir dir;
  fs::path file = dir.path / "file.txt";
  fs::path folder = dir.path / "folder";
  fs::path linkToFile = dir.path / "link";
  fs::path danglingLink = dir.path / "dangling";
  fs::path fifo = dir.path / "fifo";
  fs::path socket = dir.path / "socket";

  Entries() {
    std::ofstream(file, std::ios::binary) << "twelve bytes";
    ::chmod(file.c_str(), 0640);
    fs::create_directory(folder);
    fs::create_symlink(file, linkToFile);
    fs::create_symlink(dir.path / "nowhere", danglingLink);
    ::mkfifo(fifo.c_str(), 0600);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
};

TEST(FileStatus, TypeOfEachEntryWithAndWithoutFollowingLinks) {
  Entries e;
  struct Case {
    fs::path path;
    FileType followed, itself;
  };
  const Case cases[] = {
      {e.file, FileType::kRegular, FileType::kRegular},
      {e.folder, FileType::kDirectory, FileType::kDirectory},
      {e.linkToFile, FileType::kRegular, FileType::kSymlink},
      {e.fifo, FileType::kOther, FileType::kOther},
      {e.socket, FileType::kSocket, FileType::kSocket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    auto followed = sys::fileStatus(c.path);
    auto itself = sys::linkStatus(c.path);
    ASSERT_TRUE(followed);
    ASSERT_TRUE(itself);
    EXPECT_EQ(followed->type, c.followed);
    EXPECT_EQ(itself->type, c.itself);
    EXPECT_FALSE(sys::isMissing(c.path));
  }
}

TEST(FileStatus, SizePermissionsAndModificationTime) {
  Entries e;
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
  fs::last_write_time(e.file, std::chrono::file_clock::from_sys(when));
  auto status = sys::fileStatus(e.linkToFile);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 12U);
  EXPECT_EQ(status->permissions, 0640U);
  EXPECT_EQ(status->modifiedSeconds, 1'700'000'000);
}

TEST(FileStatus, TouchSetsTheTimesOfTheLinkedFileToNow) {
  Entries e;
  const auto old = std::chrono::sys_seconds(std::chrono::seconds(1'000'000'000));
  fs::last_write_time(e.file, std::chrono::file_clock::from_sys(old));
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_TRUE(sys::touch(e.linkToFile));
  auto status = sys::fileStatus(e.file);
  ASSERT_TRUE(status);
  EXPECT_GE(status->modifiedSeconds, before);
  EXPECT_FALSE(sys::touch(e.dir.path / "absent"));
}

TEST(FileStatus, NothingThereIsNotFoundAndOtherFailuresAreNot) {
  Entries e;
  // Nothing at the path: not found, with the system's reason alone.
  auto missing = sys::fileStatus(e.dir.path / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(sys::ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  EXPECT_TRUE(sys::isMissing(e.dir.path / "absent"));

  // A link to nothing is there itself, and missing when followed.
  EXPECT_TRUE(sys::linkStatus(e.danglingLink));
  EXPECT_TRUE(sys::isMissing(e.danglingLink));

  // A path through a plain file fails in another way: something is there.
  auto through = sys::fileStatus(e.file / "below");
  ASSERT_FALSE(through);
  EXPECT_FALSE(through.error().is(sys::ErrorKind::kNotFound));
  EXPECT_EQ(through.error().text(), "Not a directory");
  EXPECT_FALSE(sys::isMissing(e.file / "below"));
}

TEST(InputFile, ReadsTheFileAtThePathAndNeverFollowsOrWaits) {
  Entries e;
  auto opened = sys::InputFile::openNoFollow(e.file);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->has_value());
  sys::InputFile file = std::move(**opened);
  EXPECT_EQ(file.status().type, FileType::kRegular);
  EXPECT_EQ(file.status().size, 12U);
  std::string text(5, '\0');
  std::string all;
  for (;;) {
    auto n = file.read(text.data(), text.size());
    ASSERT_TRUE(n);
    if (*n == 0) break;
    all.append(text, 0, *n);
  }
  EXPECT_EQ(all, "twelve bytes");

  // A symbolic link is not opened, whether it leads somewhere or nowhere.
  for (const fs::path& link : {e.linkToFile, e.danglingLink}) {
    auto refused = sys::InputFile::openNoFollow(link);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->has_value()) << link;
  }
  // A FIFO without a writer is opened at once and shows its type.
  auto fifo = sys::InputFile::openNoFollow(e.fifo);
  ASSERT_TRUE(fifo);
  ASSERT_TRUE(fifo->has_value());
  EXPECT_EQ((*fifo)->status().type, FileType::kOther);

  auto absent = sys::InputFile::openNoFollow(e.dir.path / "absent");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is(sys::ErrorKind::kNotFound));
  EXPECT_EQ(absent.error().text(),
            "open " + (e.dir.path / "absent").string() + ": No such file or directory");
}

// Opened for an upload: what the path names, links followed; read at any
// offset, as a transfer that starts again reads the file again.
TEST(InputFile, OpenFollowsLinksAndReadsAtAnyOffset) {
  Entries e;
  for (const fs::path& path : {e.file, e.linkToFile}) {
    auto opened = sys::InputFile::open(path);
    ASSERT_TRUE(opened) << path;
    EXPECT_EQ(opened->status().type, FileType::kRegular);
    EXPECT_EQ(opened->status().size, 12U);
    struct Case {
      std::uint64_t offset;
      size_t size;
      std::string expected;
    };
    for (const Case& c : {Case{7, 5, "bytes"}, Case{0, 6, "twelve"}, Case{7, 100, "bytes"}, Case{12, 4, ""},
                          Case{40, 4, ""}}) {
      std::string buffer(c.size, '\0');
      auto n = opened->readAt(c.offset, buffer.data(), buffer.size());
      ASSERT_TRUE(n) << c.offset;
      EXPECT_EQ(buffer.substr(0, *n), c.expected) << c.offset;
    }
  }
  // A FIFO is opened at once and shows its type; the caller refuses it.
  auto fifo = sys::InputFile::open(e.fifo);
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->status().type, FileType::kOther);

  for (const fs::path& path : {e.danglingLink, e.dir.path / "absent"}) {
    auto absent = sys::InputFile::open(path);
    ASSERT_FALSE(absent) << path;
    EXPECT_EQ(absent.error().text(), "open " + path.string() + ": No such file or directory");
  }
}

TEST(ListDir, EveryNameButTheFolderAndItsParent) {
  Entries e;
  auto names = sys::listDir(e.dir.path);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"dangling", "fifo", "file.txt", "folder", "link", "socket"}));

  auto empty = sys::listDir(e.folder);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto absent = sys::listDir(e.dir.path / "absent");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text(),
            "open " + (e.dir.path / "absent").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tavik::test
