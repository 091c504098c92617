#pragma once
// Shared set-up of the `tavik config` tests: a project folder with settings
// and manifest written by hand, a credential store that cannot be reached,
// and a session that drives the settings menu through a pseudo-terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_environment.hpp"
#include "support/pty_session.hpp"
#include "support/screen_session.hpp"
#include "support/settings_file.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

// Positions of the settings menu's entries.
enum MenuEntry { kView, kManifest, kRequiredParams, kDev, kProd, kTargets, kFramework, kEntry, kExit };

inline constexpr const char* kClear = "\x1b[H\x1b[2J";
inline constexpr const char* kCtrlU = "\x15";  // clears the text left of the cursor

// Settings with a development user, no production environment, desktop only.
inline const std::string kBaseSettings = settingsText();

struct ConfigProject {
  TempDir project;
  TempDir runtime;  // XDG_RUNTIME_DIR without a bus socket: no credential store

  // An empty manifest text writes no manifest.
  explicit ConfigProject(const std::string& settings = kBaseSettings,
                         const std::string& manifest = R"({"version": "1"})") {
    project.write(".tavik/config.json", settings);
    if (!manifest.empty()) project.write(".tavik/manifest.json", manifest);
    project.write("package.json", R"({"name": "p", "devDependencies": {"vite": "^8.0.0"}})");
  }
  std::string read(const std::string& relative) const { return project.read(relative); }
  std::string settings() const { return read(".tavik/config.json"); }
  std::string manifest() const { return read(".tavik/manifest.json"); }

  ChildEnvironment env() const { return isolatedEnvironment(runtime.path); }
  // On a 40 x 120 terminal.
  PtyOptions ptyOptions() const { return test::ptyOptions(project.path, env(), 40, 120); }
  RunOptions runOptions() const { return test::runOptions(project.path, env()); }
};

// One `tavik config` on a pseudo-terminal. Waiting reads the output in
// order, so a text is found only after everything already waited for; a
// missing text ends the test with the screen as it stands.
class ConfigSession {
 public:
  explicit ConfigSession(const PtyOptions& options, const std::string& program = TAVIK_BINARY,
                         const std::vector<std::string>& args = {"config"})
      : terminal_(program, args, options) {}

  void waitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(15)) {
    if (!terminal_.session.expect(text, timeout)) {
      throw std::runtime_error("never saw: " + text + "\n--- screen ---\n" + screen());
    }
  }
  void send(const std::string& keys) { terminal_.send(keys); }
  void answer(const std::string& title, const std::string& keys) {
    waitFor(title);
    send(keys);
  }
  // Waits for the next pass of the menu (drawn below what the last action
  // said) and picks the entry; for every entry but the exit, also waits until
  // the action has cleared the screen, so later waits never match the menu's
  // own redraws.
  void menu(MenuEntry entry) {
    waitFor("設定メニュー");
    waitFor("操作を選択してください");
    std::string keys;
    for (int i = 0; i < entry; ++i) keys += PtySession::kDown;
    send(keys + PtySession::kEnter);
    if (entry != kExit) waitFor(kClear);
  }
  // Leaves through the exit entry.
  void leave() {
    menu(kExit);
    waitFor("設定を終了します。");
  }
  // Leaves through the exit entry; the exit status.
  int exit() {
    leave();
    return finish();
  }
  int finish() { return terminal_.finish(std::chrono::seconds(120)); }
  // The screen as the program drew it so far.
  std::string screen() {
    terminal_.sync();
    return terminal_.screen.text();
  }
  PtySession& pty() { return terminal_.session; }

 private:
  ScreenSession terminal_;
};

}  // namespace tavik::test
