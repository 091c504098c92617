// Files on Windows through the real system calls (run under wine): names
// outside ASCII in both directions, the atomic replace and what holds it up,
// the unnamed file, the project lock and private files.

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sys/files/file_lock.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/files/unnamed_file.hpp"
#include "sys/host/local_time.hpp"
#include "sys/host/wide.hpp"

namespace tavik::sys {
namespace {

// A fresh folder (its name outside ASCII too) removed at the end.
struct Folder {
  std::filesystem::path path;
  Folder() {
    path = std::filesystem::temp_directory_path() /
           (L"tavik-テスト-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64()));
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // The names in the folder as Windows lists them, in UTF-16.
  std::vector<std::wstring> wideNames() const {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

HANDLE openExclusively(const std::filesystem::path& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsText, Utf8AndUtf16RoundTripThroughPaths) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"plain.txt", L"plain.txt"},
      {"テスト プロジェクト", L"\u30c6\u30b9\u30c8 \u30d7\u30ed\u30b8\u30a7\u30af\u30c8"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"\xf0\x9f\x93\xa6 box", L"\U0001F4E6 box"},  // outside the BMP: a surrogate pair
      {"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(widen(c.utf8), c.utf16);
    EXPECT_EQ(narrow(c.utf16), c.utf8);
    EXPECT_EQ(pathFromUtf8(c.utf8).native(), c.utf16);
    EXPECT_EQ(utf8Of(std::filesystem::path(c.utf16)), c.utf8);
  }
  // Invalid UTF-8 becomes U+FFFD rather than vanishing.
  EXPECT_EQ(widen("a\xff"
                  "b"),
            L"a\uFFFDb");
}

TEST(WindowsFiles, WriteReadAndListUnderNonAsciiNames) {
  Folder folder;
  const std::filesystem::path project = folder.path / pathFromUtf8("テスト プロジェクト");
  ASSERT_TRUE(makeDirs(project / pathFromUtf8("設定") / "sub"));
  for (const char* name : {"b.txt", "B2.txt", "\xc3\xa4.txt", "a.txt", "Z.txt", "日本.txt", "_x.txt"}) {
    ASSERT_TRUE(writeFileAtomic(project / pathFromUtf8(name), std::string("text of ") + name));
  }
  auto text = readFile(project / pathFromUtf8("日本.txt"));
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, "text of 日本.txt");

  auto listed = listDir(project);
  ASSERT_TRUE(listed) << listed.error().text();
  std::sort(listed->begin(), listed->end());
  // Byte order of the UTF-8 names, as on Linux (not Windows' own order,
  // which ignores case): C3 A4 < E6 97 A5 < E8 A8 AD.
  const std::vector<std::string> expected = {"B2.txt", "Z.txt",        "_x.txt",   "a.txt",
                                             "b.txt",  "\xc3\xa4.txt", "日本.txt", "設定"};
  EXPECT_EQ(*listed, expected);
  // Windows sees the same names in UTF-16.
  EXPECT_TRUE(std::filesystem::exists(project / L"\u65e5\u672c.txt"));
}

TEST(WindowsFiles, ErrorsNameTheFileInUtf8) {
  Folder folder;
  const std::filesystem::path missing = folder.path / pathFromUtf8("ない.txt");
  auto text = readFile(missing);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().is(ErrorKind::kNotFound));
  EXPECT_NE(text.error().text().find("open " + utf8Of(folder.path) + "\\ない.txt: "), std::string::npos)
      << text.error().text();

  auto dir = readFile(folder.path);
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error().text().find("read " + utf8Of(folder.path) + ": "), std::string::npos)
      << dir.error().text();

  auto status = fileStatus(missing);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is(ErrorKind::kNotFound));
  EXPECT_TRUE(isMissing(missing));
}

TEST(WindowsFiles, AtomicReplaceLeavesNoTemporaryFile) {
  Folder folder;
  const std::filesystem::path file = folder.path / "manifest.json";
  ASSERT_TRUE(writeFileAtomic(file, "old"));
  ASSERT_TRUE(writeFileAtomic(file, "new text"));
  EXPECT_EQ(*readFile(file), "new text");
  auto status = fileStatus(file);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->type, FileType::kRegular);
  EXPECT_EQ(status->size, 8u);
  EXPECT_EQ(folder.wideNames(), std::vector<std::wstring>{L"manifest.json"});

  // A write that cannot be published (a folder is in the way) leaves the
  // folder as it was.
  ASSERT_TRUE(makeDirs(folder.path / "taken"));
  EXPECT_FALSE(writeFileAtomic(folder.path / "taken", "x"));
  EXPECT_EQ(folder.wideNames(), (std::vector<std::wstring>{L"manifest.json", L"taken"}));
}

TEST(WindowsFiles, UnnamedFileIsGoneUnlessPublished) {
  Folder folder;
  {
    auto file = createUnnamedFile(folder.path, folder.path / "x");
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_EQ(::_write(file->fd, "abc", 3), 3);
    auto back = readBack(*file, folder.path / "x");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, "abc");
  }
  EXPECT_TRUE(folder.wideNames().empty());
  auto file = createUnnamedFile(folder.path, folder.path / "kept");
  ASSERT_TRUE(file);
  ASSERT_EQ(::_write(file->fd, "kept", 4), 4);
  ASSERT_TRUE(publish(*file, folder.path / "kept"));
  EXPECT_EQ(folder.wideNames(), std::vector<std::wstring>{L"kept"});
  EXPECT_EQ(*readFile(folder.path / "kept"), "kept");
  // Published as an ordinary file: not hidden like the temporary one.
  EXPECT_EQ(::GetFileAttributesW((folder.path / "kept").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(WindowsFiles, ReplaceWaitsForAShortHoldAndReportsALongOne) {
  Folder folder;
  const std::filesystem::path file = folder.path / pathFromUtf8("dist 配布.zip");
  ASSERT_TRUE(writeFileAtomic(file, "first"));

  // Held for half a second (as a virus scanner does): the replace waits.
  HANDLE held = openExclusively(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::CloseHandle(held);
  });
  auto replaced = writeFileAtomic(file, "second");
  release.join();
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(*readFile(file), "second");

  // Held throughout: a clear error naming the file after the retries, the
  // old text kept and no temporary file left.
  held = openExclusively(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  auto refused = writeFileAtomic(file, "third");
  const auto waited = std::chrono::steady_clock::now() - start;
  ::CloseHandle(held);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().rfind("write " + utf8Of(file) + ": ", 0), 0u) << refused.error().text();
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(*readFile(file), "second");
  EXPECT_EQ(folder.wideNames(), std::vector<std::wstring>{L"dist \u914d\u5e03.zip"});
}

TEST(WindowsFiles, RenameWaitsForAShortHoldAndReportsALongOne) {
  Folder folder;
  const std::filesystem::path dist = folder.path / "dist";
  const std::filesystem::path aside = folder.path / "aside";
  ASSERT_TRUE(makeDirs(dist));
  ASSERT_TRUE(writeFileAtomic(dist / "plugin.zip", "zip"));

  HANDLE held = openExclusively(dist / "plugin.zip");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::CloseHandle(held);
  });
  auto moved = renamePath(dist / "plugin.zip", aside);
  release.join();
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(*readFile(aside), "zip");

  held = openExclusively(aside);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto refused = renamePath(aside, dist / "back.zip");
  ::CloseHandle(held);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().text().rfind("rename " + utf8Of(aside) + " " + utf8Of(dist / "back.zip") + ": ", 0), 0u)
      << refused.error().text();
  EXPECT_TRUE(std::filesystem::exists(aside));
}

// The SIDs the file's access list grants anything to.
std::vector<std::wstring> grantees(const std::filesystem::path& file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<std::wstring> sids;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) == 0 ||
        ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(&ace->SidStart, &text) != 0) {
      sids.emplace_back(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return sids;
}

std::wstring currentUserSid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  ::CloseHandle(token);
  wchar_t* text = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

// Access for the user (and the system, which wine adds to what it reports
// from the file's Unix mode), for nobody else: not Everyone, Users or
// Authenticated Users.
void expectPrivate(const std::filesystem::path& file) {
  const auto sids = grantees(file);
  EXPECT_NE(std::find(sids.begin(), sids.end(), currentUserSid()), sids.end());
  for (const std::wstring& sid : sids) {
    EXPECT_TRUE(sid == currentUserSid() || sid == L"S-1-5-18") << utf8Of(file) << " grants " << narrow(sid);
  }
}

TEST(WindowsFiles, PrivateFilesGrantTheOwnerAlone) {
  Folder folder;
  const std::filesystem::path key = folder.path / "key.pem";
  ASSERT_TRUE(writeNewFile(key, "secret", 0600));
  expectPrivate(key);
  EXPECT_EQ(*readFile(key), "secret");
  auto again = writeNewFile(key, "other", 0600);
  ASSERT_FALSE(again);  // a new file only
  EXPECT_EQ(*readFile(key), "secret");

  // Rewriting a private file keeps it private; a shared one stays shared.
  ASSERT_TRUE(writeFileAtomic(key, "rewritten"));
  expectPrivate(key);
  const std::filesystem::path shared = folder.path / "shared.txt";
  ASSERT_TRUE(writeNewFile(shared, "x", 0644));
  const auto before = grantees(shared);
  ASSERT_TRUE(writeFileAtomic(shared, "y"));
  EXPECT_EQ(grantees(shared), before);
}

TEST(WindowsFiles, ProjectLockIsExclusiveAndRemovedOnRelease) {
  Folder folder;
  const std::filesystem::path lockPath = folder.path / pathFromUtf8("ロック");
  {
    auto first = tryLockFile(lockPath);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->held());
    auto second = tryLockFile(lockPath);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_FALSE(second->held());
  }
  EXPECT_TRUE(folder.wideNames().empty());
  auto again = tryLockFile(lockPath);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->held());
}

TEST(WindowsFiles, InputFileReadsAtOffsetsAndRefusesLinksWhenAsked) {
  Folder folder;
  const std::filesystem::path file = folder.path / "data.bin";
  ASSERT_TRUE(writeFileAtomic(file, "0123456789"));
  auto in = InputFile::open(file);
  ASSERT_TRUE(in) << in.error().text();
  EXPECT_EQ(in->status().size, 10u);
  char buf[4] = {};
  auto n = in->readAt(6, buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "6789");
  n = in->read(buf, 3);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "012");  // readAt did not move the offset
  n = in->readAt(10, buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  auto plain = InputFile::openNoFollow(file);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->has_value());
}

TEST(WindowsTime, LocalTimeAgreesWithItsOffset) {
  // 2024-02-29 12:00:00 UTC
  const std::time_t when = 1709208000;
  const LocalTime local = localTime(when);
  std::tm asUtc = local.fields;
  EXPECT_EQ(::_mkgmtime(&asUtc) - local.utcOffsetSeconds, when);
  EXPECT_EQ(local.fields.tm_mon, 1);
}

}  // namespace
}  // namespace tavik::sys
