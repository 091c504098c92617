#pragma once
// Drives a program through a real pseudo-terminal: type keys, wait for text
// on its screen, resize it, collect its exit status.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tavik::test {

struct PtyOptions {
  std::string dir;
  std::map<std::string, std::string> env;  // set in the child (TERM defaults to xterm-256color)
  std::vector<std::string> unsetEnv;
  int rows = 24;
  int cols = 100;
};

class PtySession {
 public:
  PtySession(const std::string& program, const std::vector<std::string>& args,
             const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Sends bytes as typed keys.
  void send(const std::string& keys);
  // Reads until `text` appears in the output after the read position; moves
  // the read position past it. False on timeout or end of output.
  bool expect(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads whatever the program writes within `timeout`; false when nothing
  // came.
  bool pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(20));
  // Reads until the program closes the terminal, then waits for its status.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void resize(int rows, int cols);
  void signal(int sig);

  // Everything the program wrote so far, escapes included.
  const std::string& output() const { return output_; }
  // The output with escape sequences removed.
  std::string plainOutput() const;
  // True once the program closed the terminal: no more output will come.
  bool closed() const { return closed_; }
  pid_t pid() const { return pid_; }
  int masterFd() const { return master_; }

  // Common keys.
  static constexpr const char* kEnter = "\r";
  static constexpr const char* kUp = "\x1b[A";
  static constexpr const char* kDown = "\x1b[B";
  static constexpr const char* kRight = "\x1b[C";
  static constexpr const char* kLeft = "\x1b[D";
  static constexpr const char* kCtrlC = "\x03";
  static constexpr const char* kBackspace = "\x7f";

 private:
  bool readSome(std::chrono::milliseconds timeout);
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  size_t pos_ = 0;
  bool closed_ = false;
  int status_ = -1;
};

// Removes CSI/OSC escape sequences from terminal output.
std::string stripAnsi(const std::string& s);

}  // namespace tavik::test
