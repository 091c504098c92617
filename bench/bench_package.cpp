// Packages one plug-in folder into a signed package with the library's
// packager: bench_package <plug-in folder> <output.zip> <key.pem>
// Prints the package size and the wall time of the packaging alone.

#include <chrono>
#include <cstdio>

#include <fmt/core.h>

#include "generator/key.hpp"
#include "plugin/packager.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_package <plug-in folder> <output.zip> <key.pem>\n");
    return 2;
  }
  auto key = tavik::generator::loadPrivateKey(argv[3]);
  if (!key) {
    fmt::print(stderr, "Error: {}\n", key.error().text());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto st = tavik::plugin::createPluginZip(argv[1], argv[2], *key);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!st) {
    fmt::print(stderr, "Error: {}\n", st.error().text());
    return 1;
  }
  std::error_code ec;
  fmt::print("package {} bytes in {:.3f} s\n", std::filesystem::file_size(argv[2], ec), seconds);
  return 0;
}
