/*
 * Runs the platform-standin program as a child process for a test and talks to it over HTTPS. The
 * constructor spawns it with its output in files of a temporary folder, polls until it writes its
 * ready record, and reads the port and CA file from that record. get and getJson then fetch paths
 * trusting that CA, and the destructor stops the child.
 */
#include "support/platform_standin.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <curl/curl.h>

extern char** environ;

namespace tavik::test {

bool standinAvailable() {
#ifdef STANDIN_BINARY
  return true;
#else
  return false;
#endif
}

Standin::Standin(const std::vector<std::string>& args) {
#ifdef STANDIN_BINARY
  const std::string binary = STANDIN_BINARY;
#else
  const std::string binary = "platform-standin";
  // Without a built program, every construction throws here.
  throw std::runtime_error("platform-standin was not built");
#endif
  fs::path ready = dir.path / "ready.json";
  // Port 0 lets the program choose a free port, which it reports in the ready file read below; the
  // default login a:b comes before the caller's arguments.
  std::vector<std::string> argv{
      binary,         "--port",      "0", "--user", "a:b", "--state-dir", (dir.path / "state").string(),
      "--ready-file", ready.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // posix_spawn takes non-const char pointers, so the strings of argv lend theirs; argv must
  // outlive the call.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir.path / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir.path / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + binary);
  pid_ = pid;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 20 ms for up to 60 seconds; a child that exits first is reaped and its stderr is
  // put in the error.
  while (!fs::exists(ready)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("platform-standin ended early: " + readText(dir.path / "stderr.txt"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("platform-standin did not get ready");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto record = nlohmann::json::parse(readText(ready));
  port = record.at("port").get<int>();
  caFile = record.at("caFile").get<std::string>();
}

Standin::~Standin() {
  // Asks the child to stop, waits up to 10 seconds (500 polls of 20 ms), then kills it and reaps
  // it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

namespace {
// libcurl write callback: appends each chunk to the string passed as user data. Returning a count
// other than size * n would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}
}  // namespace

std::string Standin::get(const std::string& path, long* status) const {
  std::string body;
  CURL* curl = curl_easy_init();
  std::string u = url() + path;
  curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // Bypasses any proxy from the environment so requests go straight to localhost.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  // Transport failures give status 0 and an empty body; an HTTP error status still returns its
  // body.
  if (status != nullptr) *status = rc == CURLE_OK ? code : 0;
  return rc == CURLE_OK ? body : std::string();
}

// An empty body from a failed request makes the parse throw.
nlohmann::json Standin::getJson(const std::string& path) const { return nlohmann::json::parse(get(path)); }

std::string Standin::logs() const { return readText(dir.path / "stderr.txt"); }

}  // namespace tavik::test
