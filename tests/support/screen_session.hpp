#pragma once
// A program on a pseudo-terminal together with a screen model that follows
// what it draws: wait for text on the screen, answer questions, collect the
// exit status.

#include <chrono>
#include <string>
#include <vector>

#include "support/pty_session.hpp"
#include "support/screen_model.hpp"

namespace tavik::test {

struct ScreenSession {
  // The screen has the terminal size of `options`.
  ScreenSession(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options);

  // Waits until the text is on the screen; a test failure showing the screen
  // otherwise.
  void expect(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Waits until the question's title is on the screen, then types the keys.
  void answer(const std::string& title, const std::vector<std::string>& keys);
  // Waits until the last drawing is complete (it ends by showing the cursor).
  void settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void send(const std::string& keys) { session.send(keys); }
  // Feeds the output that arrived so far to the screen.
  void sync();
  // Waits for the end; returns the exit status with the screen up to date.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  PtySession session;
  Screen screen;
  size_t fed = 0;
};

}  // namespace tavik::test
