#include "sys/host/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include <windows.h>

#include <shellapi.h>

#include "sys/host/wide.hpp"

namespace tavik::sys {
namespace {

// A console (not a file, a pipe or a terminal emulator's pipe) on the handle.
bool isConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// The console as the tool found it: written once at the start, before any
// other thread runs, read by restoreConsoleModes (also on the control
// handler's thread).
struct ConsoleAsFound {
  HANDLE handle = nullptr;
  DWORD mode = 0;
  bool console = false;
};
ConsoleAsFound gFound[3];  // input, output, error
UINT gOutputCodePage = 0;
std::atomic<bool> gNoted{false};

// Last in the chain of control handlers: runs when no interruption scope
// (sys/interrupt) takes the event, right before the system's own handler
// ends the process.
BOOL WINAPI restoreBeforeTheEnd(DWORD) {
  restoreConsoleModes();
  return FALSE;
}

void noteConsole() {
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    gFound[i].handle = ::GetStdHandle(which[i]);
    gFound[i].console = isConsole(gFound[i].handle, gFound[i].mode);
  }
  gOutputCodePage = ::GetConsoleOutputCP();
  gNoted = true;
  ::SetConsoleCtrlHandler(restoreBeforeTheEnd, TRUE);
}

}  // namespace

bool outputIsTerminal() {
  DWORD mode = 0;
  return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE), mode);
}

bool inputIsTerminal() {
  DWORD mode = 0;
  return isConsole(::GetStdHandle(STD_INPUT_HANDLE), mode);
}

void prepareStandardStreams() {
  // The tool's text has \n line ends and goes out as it is, as it does
  // elsewhere: no \r added on the way.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // The C library leaves a console stream unbuffered and then writes
  // fwrite's text a byte at a time: a character of several UTF-8 bytes, or
  // an escape sequence, reaches the console in pieces (some consoles, wine's
  // among them, then show each byte as a character of its own). Buffered,
  // each print goes out whole: the tool flushes after every one.
  for (std::FILE* stream : {stdout, stderr}) {
    DWORD mode = 0;
    if (isConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))), mode)) {
      (void)std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    }
  }
  noteConsole();
  ::SetConsoleOutputCP(CP_UTF8);
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    // Consoles older than Windows 10 refuse the mode: they show no colours,
    // and styles.cpp's escape sequences would show as text, so colours stay
    // off there (NO_COLOR is set for this process).
    if (isConsole(handle, mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        which == STD_OUTPUT_HANDLE) {
      ::SetEnvironmentVariableW(L"NO_COLOR", L"1");
      ::_wputenv_s(L"NO_COLOR", L"1");
    }
  }
}

void restoreStandardStreams() {
  if (!gNoted.load()) return;
  // What is still buffered goes out in the code page it was written for.
  std::cout.flush();
  (void)std::fflush(nullptr);
  restoreConsoleModes();
}

void restoreConsoleModes() {
  if (!gNoted.load()) return;
  for (const auto& found : gFound) {
    if (found.console) ::SetConsoleMode(found.handle, found.mode);
  }
  if (gOutputCodePage != 0) ::SetConsoleOutputCP(gOutputCodePage);
}

std::vector<std::string> commandArguments(int argc, char** argv) {
  // The C library's argv is in the ANSI code page; the command line itself
  // is UTF-16 and loses nothing.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace tavik::sys
