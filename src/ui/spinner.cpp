#include "ui/spinner.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "sys/host/standard_streams.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/process/process.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::ui {
namespace {

constexpr std::array<const char*, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr Style kSpinnerStyle{212, -1, false};

void writeStderr(const std::string& s) {
  if (s.empty()) return;
  // A console that cannot be written to leaves nowhere to report it.
  (void)std::fwrite(s.data(), 1, s.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace

void spinWhile(const std::string& title, const std::function<void()>& work) {
  if (quiet()) {
    work();
    return;
  }
  bool animate = sys::outputIsTerminal() && colorLevel() != ColorLevel::kNone;

  // The work has ended before it signals completion; the caller reads its
  // result only after the worker thread has been joined.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    cv.notify_one();
  });

  size_t frame = 0;
  std::unique_lock<std::mutex> lock(mu);
  while (!done) {
    if (animate) {
      print("\r" + render(kSpinnerStyle, kFrames[frame % kFrames.size()]) + " " + title + "\x1b[K");
      ++frame;
    }
    cv.wait_for(lock, std::chrono::milliseconds(80), [&] { return done; });
  }
  lock.unlock();
  worker.join();
  if (animate) print("\r\x1b[K");
}

sys::Status runCommandQuiet(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir) {
  auto result = sys::run(sys::Command{.program = program, .args = args, .dir = sys::pathFromUtf8(dir)});
  if (result) return {};
  writeStderr(result.error().output.err);
  writeStderr(result.error().output.out);
  return sys::fail(result.error().error);
}

sys::Status runCommandWithSpinner(const std::string& title, const std::string& program,
                                  const std::vector<std::string>& args, const std::string& dir) {
  // An interrupting signal ends the tool here, once the spinner has stopped,
  // not on the spinner's worker thread.
  sys::InterruptScope scope;
  return withSpinner(title, [&] { return runCommandQuiet(program, args, dir); });
}

}  // namespace tavik::ui
