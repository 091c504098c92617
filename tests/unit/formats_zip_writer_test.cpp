#include <gtest/gtest.h>

#include <random>

#include "formats/zip_writer.hpp"
#include "support/tavik_runner.hpp"
#include "support/zip_check.hpp"

namespace tavik::formats {
namespace {

using test::TempDir;

std::string noise(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(ZipWriter, HeadersAreFixedAndReadableByOtherTools) {
  TempDir dir;
  const std::string path = (dir.path / "a.zip").string();
  const std::string big = noise(3 << 20) + std::string(1 << 20, 'x');  // more than one buffer
  {
    auto zip = ZipWriter::create(path, 6);
    ASSERT_TRUE(zip) << zip.error().text();
    ASSERT_TRUE(zip->addEntry("manifest.json", "{\"a\": 1}"));
    ASSERT_TRUE(zip->addEntry("画像/アイコン.png", "png"));
    ASSERT_TRUE(zip->addEntry("empty", ""));
    ASSERT_TRUE(zip->beginEntry("js/big.js"));
    for (size_t i = 0; i < big.size(); i += 100000) ASSERT_TRUE(zip->write(big.substr(i, 100000)));
    ASSERT_TRUE(zip->endEntry());
    ASSERT_TRUE(zip->finish());
  }
  EXPECT_TRUE(test::unzipTests(path));
  auto info = test::inspectZip(path);
  ASSERT_EQ(info["entries"].size(), 4u);
  EXPECT_TRUE(info["bad"].is_null());
  EXPECT_EQ(info["comment"], 0);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"manifest.json", "{\"a\": 1}"}, {"画像/アイコン.png", "png"}, {"empty", ""}, {"js/big.js", big}};
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& e = info["entries"][i];
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(e["name"], want[i].first);
    EXPECT_EQ(test::fromHex(e["data"]), want[i].second);
    EXPECT_EQ(e["method"], 8);
    EXPECT_EQ(e["flags"], i == 1 ? 0x808 : 0x8);  // bit 11 only for the non-ASCII name
    EXPECT_EQ(e["made"], 20);
    EXPECT_EQ(e["needed"], 20);
    EXPECT_EQ(e["system"], 0);
    EXPECT_EQ(e["date_time"], nlohmann::json({1980, 0, 0, 0, 0, 0}));  // DOS time and date 0
    EXPECT_EQ(e["internal"], 0);
    EXPECT_EQ(e["external"], 0);
    EXPECT_EQ(e["extra"], 0);
    EXPECT_EQ(e["comment"], 0);
  }
  // The local header of the first entry, byte for byte: no time, CRC and
  // sizes left to the data descriptor, no extra field.
  const std::string bytes = test::readText(path);
  const std::string local(
      "PK\x03\x04\x14\x00\x08\x00\x08\x00\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x0d\x00\x00\x00"
      "manifest.json",
      43);
  EXPECT_EQ(bytes.substr(0, 43), local);
}

TEST(ZipWriter, DeflatedAheadGivesTheSameBytesAsStreaming) {
  TempDir dir;
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 200000; ++i)
      t += "const v" + std::to_string(i % 977) + " = f(" + std::to_string(i % 13) + ");\n";
    return t;
  }();
  const std::string inputs[] = {"", "x", text, noise(100000) + text};
  auto streamed = ZipWriter::create(dir.path / "streamed.zip", 6);
  auto ahead = ZipWriter::create(dir.path / "ahead.zip", 6);
  ASSERT_TRUE(streamed && ahead);
  ZipDeflater deflater(6);
  for (const std::string& in : inputs) {
    ASSERT_TRUE(streamed->beginEntry("e"));
    for (size_t i = 0; i < in.size(); i += 65536) ASSERT_TRUE(streamed->write(in.substr(i, 65536)));
    ASSERT_TRUE(streamed->endEntry());
    auto d = deflater.deflate(in);
    ASSERT_TRUE(d);
    ASSERT_TRUE(ahead->addDeflated("e", *d));
  }
  ASSERT_TRUE(streamed->finish());
  ASSERT_TRUE(ahead->finish());
  EXPECT_EQ(test::readText(dir.path / "streamed.zip"), test::readText(dir.path / "ahead.zip"));
  EXPECT_EQ(
      test::inspectZip((dir.path / "ahead.zip").string())["entries"][2]["data"].get<std::string>().size(),
      text.size() * 2);
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  TempDir dir;
  const auto path = dir.path / "empty.zip";
  auto zip = ZipWriter::create(path, 6);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->finish());
  EXPECT_EQ(test::readText(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(test::inspectZip(path.string())["entries"].empty());
}

TEST(ZipWriter, RefusesWhatPlainZipCannotRecord) {
  struct Case {
    const char* what;
    ZipLimits limits;
    size_t entries;  // entries of `size` bytes of noise
    size_t size;
  };
  const Case cases[] = {
      {"too many entries", {3, 0xFFFFFFFE}, 4, 10},
      {"an entry larger than the size fields", {100, 5000}, 1, 6000},
      {"an archive whose directory offset would not fit", {100, 5000}, 3, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto zip = ZipWriter::create(dir.path / "x.zip", 0, c.limits);
    ASSERT_TRUE(zip);
    sys::Status st;
    for (size_t i = 0; i < c.entries && st; ++i) st = zip->addEntry("f" + std::to_string(i), noise(c.size));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().text().find("ZIP64"), std::string::npos) << st.error().text();
    EXPECT_NE(st.error().text().find("x.zip"), std::string::npos) << st.error().text();
    // The writer stays failed: the archive can never be finished as if whole.
    auto finished = zip->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text(), st.error().text());
  }
}

TEST(ZipWriter, EntryCountStopsBelowTheZip64Mark) {
  TempDir dir;
  auto zip = ZipWriter::create(dir.path / "many.zip", 1);
  ASSERT_TRUE(zip);
  for (int i = 0; i < 0xFFFE; ++i) ASSERT_TRUE(zip->addEntry("f", "")) << i;
  auto st = zip->beginEntry("one too many");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("65534"), std::string::npos) << st.error().text();
}

TEST(ZipWriter, FailedWritesAreReported) {
  // /dev/full accepts the open and fails every write with ENOSPC.
  auto zip = ZipWriter::create("/dev/full", 6);
  ASSERT_TRUE(zip) << zip.error().text();
  sys::Status st = zip->addEntry("a", noise(3 << 20));  // more than the buffer: fails while writing
  if (st) st = zip->finish();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "write /dev/full: No space left on device");

  auto small = ZipWriter::create("/dev/full", 6);  // fits the buffer: fails at the final flush
  ASSERT_TRUE(small);
  ASSERT_TRUE(small->addEntry("a", "tiny"));
  auto finished = small->finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(), "write /dev/full: No space left on device");
}

TEST(ZipWriter, OpenFailureNamesThePath) {
  TempDir dir;
  auto zip = ZipWriter::create(dir.path / "missing" / "a.zip", 6);
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().text(),
            "open " + (dir.path / "missing" / "a.zip").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tavik::formats
