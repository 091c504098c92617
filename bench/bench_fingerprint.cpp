// The fingerprint of a project's build inputs, timed in this process:
//   bench_fingerprint DIR [ROUNDS]
// Prints the number of inputs, their bytes and the median, fastest and
// slowest wall time of ROUNDS (default 20) fingerprints after one warm-up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "plugin/build_inputs.hpp"

using namespace tavik;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_fingerprint DIR [ROUNDS]\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 20;
  auto warm = plugin::fingerprintBuildInputs(dir);
  if (!warm) {
    std::fprintf(stderr, "bench_fingerprint: %s\n", warm.error().text().c_str());
    return 1;
  }
  std::uintmax_t bytes = 0;
  for (const auto& [path, digest] : *warm) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / path, ec);
    if (!ec) bytes += size;
  }
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto inputs = plugin::fingerprintBuildInputs(dir);
    const auto end = std::chrono::steady_clock::now();
    if (!inputs || inputs->size() != warm->size()) {
      std::fprintf(stderr, "bench_fingerprint: the inputs changed while measured\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("fingerprint: %zu inputs, %ju bytes, median %.1f ms (min %.1f, max %.1f, %d rounds)\n",
              warm->size(), bytes, ms[ms.size() / 2], ms.front(), ms.back(), rounds);
  return 0;
}
