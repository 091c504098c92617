// Starts the program its arguments name, waits for it and ends with its exit
// status: built as explorer.exe it stands in for the file explorer starting
// the tool (a double-click), built under another name for any other parent.
// Writes how long the program ran ("ran N ms") on standard error.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 125;
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += L'"';
    commandLine += argv[i];
    commandLine += L'"';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const ULONGLONG started = GetTickCount64();
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child))
    return 126;
  WaitForSingleObject(child.hProcess, INFINITE);
  std::fprintf(stderr, "ran %llu ms\n", GetTickCount64() - started);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(status);
}
