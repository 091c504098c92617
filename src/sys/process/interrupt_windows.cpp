// Interruptions on Windows: the console's control events (Ctrl+C, Ctrl+Break,
// the console window closed, log-off, shut-down) through a handler that
// SetConsoleCtrlHandler installs while a scope exists. The handler runs on a
// thread of its own that the system starts for each event.
//
// The numbers recorded are the C library's: Ctrl+C is SIGINT, Ctrl+Break
// SIGBREAK, a closed console SIGHUP-like 1, log-off and shut-down SIGTERM.
// The programs the tool started lead console process groups of their own,
// which ignore Ctrl+C: each event is passed on to them as Ctrl+Break.

#include "sys/process/interrupt_windows_internal.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <windows.h>

#include "sys/host/standard_streams.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/process/interrupt_record_internal.hpp"

namespace tavik::sys {
namespace {

constexpr int kSlots = 64;
constexpr int kHangUp = 1;
constexpr DWORD kControlCExit = 0xC000013AUL;  // how a console program ended by Ctrl+C exits

std::atomic<DWORD> gGroups[kSlots];
HANDLE gWake = nullptr;  // manual-reset event, created once, kept for the life of the process

std::mutex gScopeMutex;
int gScopes = 0;

int signalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    case CTRL_CLOSE_EVENT:
      return kHangUp;
    default:
      return SIGTERM;
  }
}

BOOL WINAPI onControl(DWORD event) {
  const int sig = signalOf(event);
  if (recordInterrupt(sig) && gWake != nullptr) ::SetEvent(gWake);
  for (auto& group : gGroups) {
    const DWORD id = group.load();
    if (id != 0) sendBreak(id);
  }
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The console may be another program's after this (log-off, a shell
    // sharing it): its modes go back now, in case the time runs out.
    restoreConsoleModes();
    // The system ends the process once this returns: the tool's own threads
    // get the time the system allows (5 s for a closed console) to undo
    // their work and end by the record themselves.
    ::Sleep(4500);
  }
  return TRUE;
}

[[noreturn]] void endBySignal(int) {
  removeFilesRegisteredForEnd();
  restoreStandardStreams();
  ::ExitProcess(kControlCExit);
}

}  // namespace

bool sendBreak(unsigned long groupId) { return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, groupId) != 0; }

InterruptScope::InterruptScope() {
  std::lock_guard lock(gScopeMutex);
  if (gScopes++ > 0) return;
  if (gWake == nullptr) gWake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptScope::~InterruptScope() {
  std::unique_lock lock(gScopeMutex);
  if (--gScopes > 0) return;
  ::SetConsoleCtrlHandler(onControl, FALSE);
  const int sig = interrupted();
  lock.unlock();
  if (sig != 0) endBySignal(sig);
}

WaitHandle interruptWaitHandle() { return gWake; }

int takeInterrupt() {
  const int sig = clearInterrupt();
  if (gWake != nullptr) ::ResetEvent(gWake);
  return sig;
}

// Windows has no file-size signal: a write past a limit fails by itself.
void ignoreFileSizeSignal() {}

int addChildGroup(unsigned long groupId) {
  for (int i = 0; i < kSlots; ++i) {
    DWORD expected = 0;
    if (gGroups[i].compare_exchange_strong(expected, groupId)) {
      // An interruption that came before the group was listed is passed on now.
      if (interrupted() != 0) sendBreak(groupId);
      return i;
    }
  }
  return -1;
}

void removeChildGroup(int slot) {
  if (slot >= 0 && slot < kSlots) gGroups[slot].store(0);
}

}  // namespace tavik::sys
