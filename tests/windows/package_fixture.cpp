// Packages a fixed plug-in folder with a given key, as the tool's packager
// does, so that the package made on Windows can be compared with the one
// made on Linux byte for byte:
//   package_fixture <key.pem> <work folder>
// writes <work folder>/plugin/... and <work folder>/plugin.zip and prints the
// plug-in ID.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "generator/key.hpp"
#include "plugin/packager.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"

int main(int argc, char** argv) {
  using namespace tavik;
  if (argc != 3) {
    std::fprintf(stderr, "usage: package_fixture <key.pem> <work folder>\n");
    return 2;
  }
  // Names outside ASCII, upper and lower case, nesting, an empty file and a
  // file large enough to be deflated while streamed.
  std::string large;
  for (int i = 0; i < 300000; ++i)
    large += std::to_string(static_cast<long long>(i) * 7919 % 1000) + (i % 13 == 0 ? "\n" : " ");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"manifest.json", "{\"manifest_version\":1,\"version\":\"1.0.0\",\"type\":\"APP\"}\n"},
      {"js/main.js", "console.log('テスト');\n"},
      {"js/Z.js", "// upper case sorts first\n"},
      {"css/style.css", "body { color: #333; }\n"},
      {"images/テスト プロジェクト/画像.txt", "画像の代わり\n"},
      {"images/caf\xc3\xa9.txt", ""},
      {"data/large.txt", large},
  };
  const std::filesystem::path work = sys::pathFromUtf8(argv[2]);
  const std::filesystem::path plugin = work / "plugin";
  for (const auto& [name, text] : files) {
    const std::filesystem::path file = plugin / sys::pathFromUtf8(name);
    if (auto made = sys::makeDirs(file.parent_path()); !made) {
      std::fprintf(stderr, "%s\n", made.error().text().c_str());
      return 1;
    }
    if (auto written = sys::writeFileAtomic(file, text); !written) {
      std::fprintf(stderr, "%s\n", written.error().text().c_str());
      return 1;
    }
  }
  auto key = generator::loadPrivateKey(sys::pathFromUtf8(argv[1]));
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().text().c_str());
    return 1;
  }
  if (auto packed = plugin::createPluginZip(plugin, work / "plugin.zip", *key); !packed) {
    std::fprintf(stderr, "%s\n", packed.error().text().c_str());
    return 1;
  }
  auto id = generator::generatePluginId(*key);
  if (!id) {
    std::fprintf(stderr, "%s\n", id.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", id->c_str());
  return 0;
}
