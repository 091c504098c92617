/*
 * Output collected by the pty session reaches the screen incrementally: fed counts the bytes
 * already given to it and sync passes on only the rest, so each waiting method pumps output and
 * syncs before it reads the screen.
 */
#include "support/screen_session.hpp"

#include <gtest/gtest.h>

namespace tavik::test {

ScreenSession::ScreenSession(const std::string& program, const std::vector<std::string>& args,
                             const PtyOptions& options)
    : session(program, args, options), screen(options.rows, options.cols) {}

void ScreenSession::expect(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    sync();
    if (screen.text().find(text) != std::string::npos) return;
    // The text is checked before each pump, so output already present succeeds without waiting.
    if (session.closed() || std::chrono::steady_clock::now() >= deadline) break;
    session.pump();
  }
  FAIL() << "never saw: " << text << "\n--- screen ---\n" << screen.text();
}

void ScreenSession::answer(const std::string& title, const std::vector<std::string>& keys) {
  expect(title);
  for (const auto& k : keys) session.send(k);
}

void ScreenSession::settle(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The program's last drawing counts as complete when the output ends with the show-cursor
  // sequence ESC [ ?25h.
  while (!session.output().ends_with("\x1b[?25h") && !session.closed() &&
         std::chrono::steady_clock::now() < deadline) {
    session.pump();
  }
  sync();
}

void ScreenSession::sync() {
  screen.feed(std::string_view(session.output()).substr(fed));
  fed = session.output().size();
}

int ScreenSession::finish(std::chrono::milliseconds timeout) {
  int status = session.wait(timeout);
  sync();
  return status;
}

}  // namespace tavik::test
