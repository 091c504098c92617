// The process runner, the control handler's scope and the credential store
// on Windows, run under wine through the real system calls. One program: run
// without arguments (or with GoogleTest's flags) it runs every case as a
// GoogleTest test; with another first argument it is one of the helper
// programs the cases start (an echo of its arguments, a program ending with a
// status, a writer of much output, a starter of a grandchild, a tool holding
// a child).

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sys/files/dir_watcher.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/cancel_request.hpp"
#include "sys/process/command_line.hpp"
#include "sys/process/process.hpp"
#include "sys/stores/credential_store.hpp"

namespace {

namespace fs = std::filesystem;
using tavik::sys::narrow;
using tavik::sys::widen;

// One expectation of a case: a failure names what was expected.
void check(bool ok, const std::string& what) { EXPECT_TRUE(ok) << what; }

std::string self() {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return narrow(std::wstring_view(buf, n));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool alive(DWORD pid) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return false;
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

// Whether a process of that id still runs, waited for up to `millis`.
bool stillAliveAfter(DWORD pid, int millis) {
  for (int i = 0; i < millis / 50; ++i) {
    if (!alive(pid)) return false;
    ::Sleep(50);
  }
  return alive(pid);
}

// The process list, as a second opinion on what runs.
bool inProcessList(DWORD pid) {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snap, &entry); more; more = ::Process32NextW(snap, &entry)) {
    if (entry.th32ProcessID == pid) found = true;
  }
  ::CloseHandle(snap);
  return found;
}

std::vector<DWORD> readPids(const fs::path& file, size_t count, int millis) {
  for (int i = 0; i < millis / 50; ++i) {
    std::istringstream in(readFile(file));
    std::vector<DWORD> pids;
    DWORD pid = 0;
    while (in >> pid) pids.push_back(pid);
    if (pids.size() >= count) return pids;
    ::Sleep(50);
  }
  return {};
}

fs::path gWork;

// ---- helper programs ------------------------------------------------------

int helperMain(const std::vector<std::string>& args) {
  const std::string& mode = args[1];
  if (mode != "echo" && mode != "sleep" && args.size() < 3) return 64;
  if (mode == "echo") {
    // Every argument after the mode, each ended by a NUL, into the file
    // named by ECHO_ARGS_FILE.
    std::string bytes;
    for (size_t i = 2; i < args.size(); ++i) bytes += args[i] + '\0';
    const wchar_t* file = ::_wgetenv(L"ECHO_ARGS_FILE");
    HANDLE h =
        ::CreateFileW(file != nullptr ? file : L"NUL", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
    return 0;
  }
  if (mode == "exit") return std::stoi(args[2]);
  if (mode == "big") {
    // args[2] bytes to stdout and a quarter of it to stderr, interleaved.
    const size_t total = std::stoul(args[2]);
    std::string chunk(4096, 'o');
    std::string errChunk(1024, 'e');
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD w = 0;
    for (size_t sent = 0; sent < total; sent += chunk.size()) {
      ::WriteFile(out, chunk.data(), static_cast<DWORD>(chunk.size()), &w, nullptr);
      ::WriteFile(err, errChunk.data(), static_cast<DWORD>(errChunk.size()), &w, nullptr);
    }
    return 0;
  }
  if (mode == "sleep") {
    ::Sleep(static_cast<DWORD>(std::stoul(args[2])));
    return 0;
  }
  if (mode == "env") {
    const wchar_t* v = ::_wgetenv(widen(args[2]).c_str());
    std::printf("%s", v != nullptr ? narrow(v).c_str() : "<unset>");
    return 0;
  }
  if (mode == "tree") {
    // Starts a grandchild that sleeps, writes both ids to args[2], then
    // sleeps args[3] ms itself (0: ends at once, leaving the grandchild).
    std::wstring line = L"\"" + widen(self()) + L"\" sleep 600000";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return 70;
    {
      std::ofstream out(tavik::sys::pathFromUtf8(args[2]));
      out << ::GetCurrentProcessId() << ' ' << pi.dwProcessId << '\n';
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::Sleep(static_cast<DWORD>(std::stoul(args[3])));
    return 0;
  }
  if (mode == "lend") {
    // Hands a copy of its standard output to the process args[2] (which is
    // outside the job), writes the copy's value to args[3] and to standard
    // output, and ends.
    HANDLE holder = ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(std::stoul(args[2])));
    HANDLE copy = nullptr;
    if (holder == nullptr || !::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                                                holder, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return 72;
    ::CloseHandle(holder);
    const std::string value = std::to_string(reinterpret_cast<uintptr_t>(copy));
    { std::ofstream(tavik::sys::pathFromUtf8(args[3])) << value; }
    std::printf("%s", value.c_str());
    return 0;
  }
  if (mode == "console-modes") {
    // Runs args[3...] on this console and shows the console's modes and
    // output code page before and after, one line:
    //   modes in=.. out=.. err=.. cp=.. -> in=.. out=.. err=.. cp=.. status=..
    // args[2] says how the program ends: "wait" (by itself), or, once it
    // has put the console's input in raw mode (a question is open), "key"
    // (Ctrl+C typed, a key in raw mode), "ctrl-c-event" (the console's
    // Ctrl+C control event, as GenerateConsoleCtrlEvent sends it: the program
    // then shares the console's process group) or "kill" (TerminateProcess).
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD outMode = 0;
    // A start the tool must change: no escape sequences, a code page not UTF-8.
    if (::GetConsoleMode(out, &outMode)) ::SetConsoleMode(out, outMode & ~ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    ::SetConsoleOutputCP(437);
    auto modes = [&] {
      DWORD i = 0, o = 0, e = 0;
      ::GetConsoleMode(in, &i);
      ::GetConsoleMode(out, &o);
      ::GetConsoleMode(err, &e);
      char buf[128];
      std::snprintf(buf, sizeof buf, "in=%lx out=%lx err=%lx cp=%u", static_cast<unsigned long>(i),
                    static_cast<unsigned long>(o), static_cast<unsigned long>(e), ::GetConsoleOutputCP());
      return std::string(buf);
    };
    const std::string before = modes();
    std::wstring line;
    for (size_t i = 3; i < args.size(); ++i) line += (i > 3 ? L" \"" : L"\"") + widen(args[i]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const DWORD group = args[2] == "ctrl-c-event" ? 0 : CREATE_NEW_PROCESS_GROUP;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, group, nullptr, nullptr, &si, &pi))
      return 73;
    if (args[2] != "wait") {
      for (int i = 0; i < 1200; ++i) {
        DWORD m = 0;
        if (::GetConsoleMode(in, &m) && (m & ENABLE_LINE_INPUT) == 0) break;
        ::Sleep(50);
      }
      ::Sleep(500);
      if (args[2] == "key") {
        INPUT_RECORD keys[2]{};
        for (int i = 0; i < 2; ++i) {
          keys[i].EventType = KEY_EVENT;
          keys[i].Event.KeyEvent.bKeyDown = i == 0;
          keys[i].Event.KeyEvent.wRepeatCount = 1;
          keys[i].Event.KeyEvent.wVirtualKeyCode = 'C';
          keys[i].Event.KeyEvent.uChar.UnicodeChar = 3;
          keys[i].Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        }
        DWORD written = 0;
        ::WriteConsoleInputW(in, keys, 2, &written);
      } else if (args[2] == "ctrl-c-event") {
        // To every process of the console, this one (which ignores it) too.
        ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      } else {
        ::TerminateProcess(pi.hProcess, 9);
      }
    }
    ::WaitForSingleObject(pi.hProcess, 60000);
    DWORD status = 0;
    ::GetExitCodeProcess(pi.hProcess, &status);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    std::printf("\nmodes %s -> %s status=%lx\n", before.c_str(), modes().c_str(),
                static_cast<unsigned long>(status));
    std::fflush(stdout);
    return 0;
  }
  if (mode == "hold") {
    // A tool that runs "tree" through the process runner and waits for it.
    auto child = tavik::sys::start(tavik::sys::Command{
        .program = self(), .args = {"tree", args[2], "600000"}, .output = tavik::sys::Output::kCapture});
    if (!child) return 71;
    (void)tavik::sys::finish(*child);
    return 0;
  }
  if (mode == "store") {
    auto s = tavik::sys::storeCredential({"tavik", args[2], args[3]}, "tavik test", args[4],
                                         std::chrono::seconds(10));
    if (!s) std::fprintf(stderr, "%s\n", s.error().text().c_str());
    return s ? 0 : 1;
  }
  if (mode == "lookup") {
    auto s = tavik::sys::lookUpCredential({"tavik", args[2], args[3]}, std::chrono::seconds(10));
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().text().c_str());
      return 1;
    }
    std::printf("%s", s->has_value() ? (**s).c_str() : "<none>");
    return 0;
  }
  return 64;
}

// ---- cases ----------------------------------------------------------------

using tavik::sys::Command;
using tavik::sys::Output;

TEST(WindowsProcess, ExitStatuses) {
  struct Case {
    int code;
    std::string error;
  };
  for (const Case& c : {Case{0, ""}, Case{3, "exit status 3"}, Case{255, "exit status 255"}}) {
    auto r = tavik::sys::run(Command{.program = self(), .args = {"exit", std::to_string(c.code)}});
    if (c.code == 0) {
      check(r.has_value(), "exit 0 is success");
    } else {
      check(!r && r.error().error.text() == c.error && r.error().output.exitStatus == c.code,
            "exit " + std::to_string(c.code) + ": " + (r ? "success" : r.error().error.text()));
    }
  }
  auto missing = tavik::sys::run(Command{.program = "no-such-program-here"});
  check(!missing && missing.error().error.text() ==
                        "exec: \"no-such-program-here\": executable file not found in %PATH%",
        "a missing program: " + (missing ? std::string("ran") : missing.error().error.text()));
  auto badDir =
      tavik::sys::run(Command{.program = self(), .args = {"exit", "0"}, .dir = gWork / "no-such-dir"});
  check(!badDir && badDir.error().error.text().rfind("chdir ", 0) == 0, "a missing working folder");
}

TEST(WindowsProcess, CaptureLargerThanAPipe) {
  const size_t total = 4 << 20;
  auto r = tavik::sys::run(Command{.program = self(), .args = {"big", std::to_string(total)}});
  check(r.has_value(), "big output ran");
  if (r) {
    check(r->out.size() == total && r->out.find_first_not_of('o') == std::string::npos, "all of stdout");
    check(r->err.size() == total / 4 && r->err.find_first_not_of('e') == std::string::npos, "all of stderr");
  }
  auto combined =
      tavik::sys::run(Command{.program = self(), .args = {"big", "1048576"}, .output = Output::kCombined});
  check(combined && combined->out.size() == 1048576 + 1048576 / 4 && combined->err.empty(),
        "combined output");
  // wait() drops the output and still never blocks on a full pipe.
  auto child = tavik::sys::start(Command{.program = self(), .args = {"big", std::to_string(total)}});
  check(child && tavik::sys::wait(*child).has_value(), "wait on big output");
}

TEST(WindowsProcess, EnvironmentOfChildren) {
  ::SetEnvironmentVariableW(L"TAVIK_PASSWORD", L"secret");
  ::_wputenv(L"TAVIK_PASSWORD=secret");
  auto hidden = tavik::sys::run(Command{.program = self(), .args = {"env", "TAVIK_PASSWORD"}});
  check(hidden && hidden->out == "<unset>", "a credential variable never reaches a child");
  auto added = tavik::sys::run(
      Command{.program = self(), .args = {"env", "ADDED_VAR"}, .env = {{"ADDED_VAR", "テスト & 値"}}});
  check(added && added->out == "テスト & 値", "an added variable reaches the child");
}

TEST(WindowsProcess, CancelEndsTheProgram) {
  auto request = tavik::sys::openCancelRequest();
  check(request.has_value(), "cancel request");
  auto child = tavik::sys::start(Command{.program = self(), .args = {"sleep", "600000"}});
  check(child.has_value(), "started");
  if (!child || !request) return;
  std::thread canceller([&] {
    ::Sleep(300);
    tavik::sys::requestCancel(*request);
  });
  const auto started = std::chrono::steady_clock::now();
  auto r = tavik::sys::finish(*child, &*request);
  canceller.join();
  const auto took = std::chrono::steady_clock::now() - started;
  check(!r, "a cancelled program is no success");
  check(took < std::chrono::seconds(30), "cancel ends the wait");
  check(tavik::sys::cancelRequested(*request), "the request stays made");

  // terminate() from the waiting thread, the same.
  auto second = tavik::sys::start(Command{.program = self(), .args = {"sleep", "600000"}});
  check(second.has_value(), "started again");
  if (second) {
    tavik::sys::terminate(*second);
    check(!second->running(), "terminated");
  }
}

TEST(WindowsProcess, LeftoversAreEnded) {
  const fs::path pids = gWork / "leftover-pids.txt";
  auto r = tavik::sys::run(Command{.program = self(), .args = {"tree", tavik::sys::utf8Of(pids), "0"}});
  check(r.has_value(), "the program itself ended well");
  auto ids = readPids(pids, 2, 5000);
  check(ids.size() == 2, "both ids written");
  if (ids.size() == 2)
    check(!alive(ids[1]) && !inProcessList(ids[1]), "the grandchild was ended with the job");
}

// A process outside the job (here the test itself, handed a copy of the
// program's standard output) keeps the pipe open after the program ended:
// the run ends a grace period later with what was written, instead of
// waiting for the pipe to close.
TEST(WindowsProcess, PipeHeldOutsideTheJob) {
  const fs::path valueFile = gWork / "lent-handle.txt";
  auto child = tavik::sys::start(
      Command{.program = self(),
              .args = {"lend", std::to_string(::GetCurrentProcessId()), tavik::sys::utf8Of(valueFile)},
              .output = Output::kCapture});
  check(child.has_value(), "started");
  if (!child) return;
  std::atomic<bool> done{false};
  tl::expected<tavik::sys::Finished, tavik::sys::RunFailure> result;
  std::thread waiter([&] {
    result = tavik::sys::finish(*child);
    done = true;
  });
  // A generous bound: the grace period is a few seconds.
  const auto begin = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - begin < std::chrono::seconds(60)) ::Sleep(50);
  check(done.load(), "the run ended although a process outside the job holds its pipe");
  const std::string value = readFile(valueFile);
  // Closing the copy lets a run that still waits end.
  if (!value.empty()) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(value))));
  waiter.join();
  check(result.has_value() && result->out == value && !value.empty(),
        "what the program wrote was kept: " + (result ? result->out : result.error().error.text()));
}

TEST(WindowsProcess, KilledToolLeavesNothing) {
  const fs::path pids = gWork / "held-pids.txt";
  std::wstring line = L"\"" + widen(self()) + L"\" hold \"" + pids.native() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  check(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0,
        "tool started");
  auto ids = readPids(pids, 2, 20000);
  check(ids.size() == 2, "child and grandchild running");
  ::TerminateProcess(pi.hProcess, 9);
  ::WaitForSingleObject(pi.hProcess, 10000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  for (DWORD id : ids) {
    check(!stillAliveAfter(id, 10000) && !inProcessList(id),
          "process " + std::to_string(id) + " ended with the tool");
  }
}

// Arguments that a command interpreter would act on, through a batch file
// that passes them on to a program (as npm.cmd does): each must arrive as it
// was, and nothing else may run.
TEST(WindowsProcess, HostileArgumentsThroughABatchFile) {
  const fs::path bin = gWork / "bin dir & (x)";
  fs::create_directories(bin);
  {
    std::ofstream cmd(bin / "echoargs.cmd", std::ios::binary);
    cmd << "@\"" << self() << "\" echo %*\r\n";
  }
  const fs::path out = gWork / "echoed.bin";
  const std::vector<std::string> hostile = {
      "plain",
      "",
      " ",
      "two words",
      "a&b",
      "& type nul > pwned1.txt",
      "\"& type nul > pwned2.txt &\"",
      "x|type nul > pwned3.txt",
      "a>pwned4.txt",
      "<nul",
      "a^b",
      "^",
      "^^",
      "%PATH%",
      "%ECHO_ARGS_FILE%",
      "100%",
      "%%",
      "%",
      "%~1",
      "%*",
      "!PATH!",
      "!",
      "\"",
      "\"\"",
      "say \"hi\"",
      "a\\\"b",
      "C:\\dir\\",
      "C:\\my dir\\",
      "(x)",
      "&&",
      "||",
      "a\tb",
      ";,=",
      "テスト プロジェクト",
      "プロジェクト&名前^%USERNAME%!",
  };
  // wine's cmd.exe expands percents twice (once on its command line, once
  // more where the batch file expands %*), where Windows' cmd.exe expands
  // them once on its command line only: under wine an argument holding a
  // percent cannot arrive unchanged, and a percent pair there may even take
  // quotes with it. Those arguments are checked on Windows only.
  const bool underWine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  std::vector<std::string> checked;
  for (const auto& arg : hostile) {
    if (!underWine || arg.find('%') == std::string::npos) checked.push_back(arg);
  }
  // All at once, and each on its own (an argument may spoil the next).
  std::vector<std::vector<std::string>> runs = {checked};
  for (const auto& arg : checked) runs.push_back({"first", arg, "last"});
  for (const auto& args : runs) {
    fs::remove(out);
    auto r = tavik::sys::run(Command{.program = tavik::sys::utf8Of(bin / "echoargs"),
                                     .args = args,
                                     .dir = gWork,
                                     .env = {{"ECHO_ARGS_FILE", tavik::sys::utf8Of(out)}}});
    std::string expected;
    for (const auto& a : args) expected += a + '\0';
    std::string got = readFile(out);
    std::replace(got.begin(), got.end(), '\0', '|');
    std::replace(expected.begin(), expected.end(), '\0', '|');
    const std::string which = args.size() == 3 ? "[" + args[1] + "]" : "(all)";
    check(r.has_value() && got == expected,
          "arguments through the batch file " + which + " arrived as [" + got + "]");
    for (const char* name : {"pwned1.txt", "pwned2.txt", "pwned3.txt", "pwned4.txt"}) {
      check(!fs::exists(gWork / name), "nothing else ran: " + which + " made " + name);
      fs::remove(gWork / name);
    }
  }
  // Found on PATH by PATHEXT, as npm is.
  std::wstring oldPath(32768, L'\0');
  oldPath.resize(::GetEnvironmentVariableW(L"PATH", oldPath.data(), 32768));
  ::SetEnvironmentVariableW(L"PATH", (bin.native() + L";" + oldPath).c_str());
  auto found = tavik::sys::lookPath("echoargs");
  check(found && *found == tavik::sys::utf8Of(bin / "echoargs.cmd"), "PATHEXT finds echoargs.cmd");
  ::SetEnvironmentVariableW(L"PATH", oldPath.c_str());
}

TEST(WindowsProcess, CredentialsOutliveTheRun) {
  const std::string domain = "https://テスト.example.com";
  const std::string user = "ユーザー";
  const std::string secret = "p@ss wörd&\"%";
  auto stored = tavik::sys::run(Command{.program = self(), .args = {"store", domain, user, secret}});
  check(stored.has_value(), "stored by one run: " + (stored ? "" : stored.error().output.err));
  auto found = tavik::sys::run(Command{.program = self(), .args = {"lookup", domain, user}});
  check(found && found->out == secret,
        "found by a second run: " + (found ? found->out : found.error().output.err));
  auto other = tavik::sys::run(Command{.program = self(), .args = {"lookup", domain, "someone else"}});
  check(other && other->out == "<none>", "another user has none");
}

// The settings page's watcher: a file written in the folder is one event
// of its path; closing from another thread ends the wait.
TEST(WindowsProcess, DirWatcherSeesChanges) {
  const fs::path dir = gWork / "watched テスト";
  fs::create_directories(dir);
  auto watcher = tavik::sys::openDirWatcher();
  check(watcher.has_value(), "watcher opened");
  if (!watcher) return;
  check(tavik::sys::addWatchDir(*watcher, dir).has_value(), "folder watched");
  { std::ofstream(dir / "index.html") << "<p>saved</p>"; }
  bool seen = false;
  for (int i = 0; i < 10 && !seen; ++i) {
    auto item = tavik::sys::nextWatchEvent(*watcher);
    if (auto* ev = std::get_if<tavik::sys::WatchEvent>(&item)) {
      seen = ev->path == dir / "index.html" &&
             (ev->kinds & (tavik::sys::kWatchCreate | tavik::sys::kWatchWrite)) != 0;
    } else {
      break;
    }
  }
  check(seen, "the saved file was reported");
  std::thread closer([&] {
    ::Sleep(200);
    tavik::sys::closeDirWatcher(*watcher);
  });
  auto last = tavik::sys::nextWatchEvent(*watcher);
  closer.join();
  while (std::holds_alternative<tavik::sys::WatchEvent>(last)) last = tavik::sys::nextWatchEvent(*watcher);
  check(std::holds_alternative<tavik::sys::WatchClosed>(last), "closing ends the wait");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
  if (args.size() > 1 && args[1].rfind("--gtest", 0) != 0) return helperMain(args);

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  gWork = fs::path(temp) / (L"tavik-process-test-" + std::to_wstring(::GetCurrentProcessId()) + L" テスト");
  fs::create_directories(gWork);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(gWork, ec);
  return status;
}
