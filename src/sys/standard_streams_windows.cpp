#include "sys/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <windows.h>

#include <shellapi.h>

#include "sys/wide.hpp"

namespace tavik::sys {
namespace {

// A console (not a file, a pipe or a terminal emulator's pipe) on the handle.
bool isConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool outputIsTerminal() {
  DWORD mode = 0;
  return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE), mode);
}

void prepareStandardStreams() {
  // The tool's text has \n line ends and goes out as it is, as it does
  // elsewhere: no \r added on the way.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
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
