// What interruption handling does alike on every system: the record, its
// questions and the files to remove when the tool ends by it.

#include "sys/process/interrupt.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "sys/process/interrupt_record_internal.hpp"

namespace tavik::sys {
namespace {

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the record is written in a signal handler");

std::mutex gRemovalMutex;
std::map<int, std::filesystem::path> gRemovals;
int gNextRemoval = 0;

}  // namespace

bool recordInterrupt(int sig) {
  int expected = 0;
  return gSignal.compare_exchange_strong(expected, sig);
}

int clearInterrupt() { return gSignal.exchange(0); }

void removeFilesRegisteredForEnd() {
  std::lock_guard lock(gRemovalMutex);
  for (const auto& [handle, path] : gRemovals) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

int interrupted() { return gSignal.load(); }

Status checkInterrupted() {
  const int sig = gSignal.load();
  if (sig == 0) return {};
  return fail("中断されました (シグナル " + std::to_string(sig) + ")");
}

int addRemovalOnEnd(const std::filesystem::path& path) {
  std::lock_guard lock(gRemovalMutex);
  gRemovals[gNextRemoval] = path;
  return gNextRemoval++;
}

void dropRemovalOnEnd(int handle) {
  std::lock_guard lock(gRemovalMutex);
  gRemovals.erase(handle);
}

}  // namespace tavik::sys
