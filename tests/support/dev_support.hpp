#pragma once
// Helpers for the dev command's tests (with the stand-in `npx` of
// support/fake_node_tools.hpp): a stub URL opener, the development settings of a project,
// and checks that no process of a dev server is left behind.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"

namespace tavik::test {

// Writes `xdg-open` into `binDir` and into `binDir`/opener-only: it appends
// its arguments to $OPENER_LOG.
void writeStubOpener(const fs::path& binDir);

// isolatedEnvironment with the stand-in's CA trusted, `binDir` first on PATH,
// FAKE_VITE_LOG and OPENER_LOG in `logDir` (vite.log, opener.log), and
// NO_COLOR.
ChildEnvironment devEnvironment(const fs::path& runtimeDir, const fs::path& caFile, const fs::path& binDir,
                                const fs::path& logDir);

// Sets nimbase.dev of .tavik/config.json; an empty password is left out,
// any other is written as an earlier release stored it.
void setDevSettings(const fs::path& projectDir, const std::string& domain, const std::string& username,
                    const std::string& password);

// What a program wrote on the terminal, without escape sequences, carriage
// returns and the blanks that brought the cursor to a line start.
std::string screenText(const PtySession& s);

// Reads the program's output until every one of the texts has appeared
// anywhere in it, in any order (the read position of expect() is left
// past some of the output).
bool waitForOutput(PtySession& s, const std::vector<std::string>& texts, std::chrono::milliseconds timeout);

// Writes in place (truncate, write).
void writeText(const fs::path& path, const std::string& content);
// Writes beside the file and renames it over the file.
void replaceFile(const fs::path& path, const std::string& content);

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
int count(const std::string& haystack, const std::string& needle);
// The text without the first occurrence of `part`.
std::string without(std::string text, const std::string& part);

// Processes (other than this one) whose command line mentions `text`.
std::vector<int> processesMentioning(const std::string& text);
// Children of `pid` that have ended and were not collected.
std::vector<int> zombieChildren(int pid);
// True when a TCP connection to localhost:port is refused (IPv4 and IPv6).
bool nothingListensOn(int port);

}  // namespace tavik::test
