#pragma once
// Starts the platform stand-in (tools/platform-standin) on a free port with
// its own state folder, waits until it listens, and stops it at the end of
// the scope.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// True when the stand-in was built (STANDIN_BINARY defined).
bool standinAvailable();

struct Standin {
  // `args` come after the defaults --port 0 --user a:b.
  explicit Standin(const std::vector<std::string>& args = {});
  ~Standin();
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  TempDir dir;
  int port = 0;
  fs::path caFile;
  std::string domain() const { return "localhost:" + std::to_string(port); }
  std::string url() const { return "https://" + domain(); }

  // GET of a stand-in path, trusting its CA; the body (empty on failure).
  std::string get(const std::string& path, long* status = nullptr) const;
  nlohmann::json getJson(const std::string& path) const;
  std::string logs() const;  // what it wrote to stderr so far

 private:
  int pid_ = -1;
};

}  // namespace tavik::test
