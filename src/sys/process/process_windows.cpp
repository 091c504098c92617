// sys/process on Windows. What the guard process does on POSIX systems, a
// Job object does here:
// - Each program runs in a Job object of its own, made with
//   JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE; everything the program starts joins
//   the job. The tool holds the job's only handle, so when the tool ends in
//   any way (even killed from the task manager) the system closes the handle
//   and ends every process of the job.
// - The program leads a console process group of its own
//   (CREATE_NEW_PROCESS_GROUP): Ctrl+C at the console does not reach it; the
//   tool's control handler passes each interruption on as Ctrl+Break
//   (sys/interrupt), and cancelling sends Ctrl+Break, then ends the job with
//   TerminateJobObject after kGraceMillis.
// - When the program ends, what it left running in the job gets the same
//   Ctrl+Break-then-terminate; run() and wait() return once the job is empty.
// - A batch file (.cmd, .bat: npm.cmd, npx.cmd) runs through cmd.exe, its
//   arguments quoted for cmd (sys/command_line).
// - A Foreground child reads the console's input as the tool does; it still
//   leads its own group, so Ctrl+C reaches it through the tool as
//   Ctrl+Break, and a program that reads the console in raw mode (Vite's
//   keys) gets Ctrl+C as a key.
// Captured output is read by one thread per pipe, so a program writing more
// than a pipe holds never blocks while the tool waits for it. A process
// outside the job (one that was handed the pipe, or a program the job could
// not hold) may keep a pipe open after the job is empty: the readers get
// kGraceMillis more, then their reads are cancelled, as the POSIX runner
// stops reading a pipe that a descendant outside its group keeps.

#include "sys/process/process.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <thread>

#include <windows.h>

#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"
#include "sys/process/clock_internal.hpp"
#include "sys/process/command_line.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/process/interrupt_windows_internal.hpp"
#include "sys/process/process_internal.hpp"

namespace tavik::sys {

namespace {

// The status of a program the tool ended by force, as a POSIX program killed
// by SIGKILL shows it.
constexpr int kKilledStatus = 128 + 9;

struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h = std::exchange(o.h, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() { reset(); }
  void reset() {
    if (h != nullptr) ::CloseHandle(h);
    h = nullptr;
  }
};

}  // namespace

struct ChildState;

// A thread reading one of the program's pipes until it is closed.
struct PipeReader {
  OwnedHandle thread;
  HANDLE pipe = nullptr;  // closed once the thread has ended
  ChildState* state = nullptr;
  std::string ChildState::*target = nullptr;
};

void endReaders(ChildState& state);

// The program's process and job, and the threads that read its output.
struct ChildState {
  OwnedHandle process;
  OwnedHandle job;
  DWORD pid = 0;  // also the id of the program's console process group
  int slot = -1;  // place in the list of groups that interruptions are passed on to
  PipeReader outReader;
  PipeReader errReader;
  std::mutex outputMutex;
  std::string out;
  std::string err;
  bool keepOutput = true;             // false: what the readers get is dropped
  std::atomic<int64_t> cancelAt{-1};  // when the job is ended by force after a cancel
  std::atomic<bool> killed{false};    // the job was ended by force

  ChildState() = default;
  ChildState(const ChildState&) = delete;
  ChildState& operator=(const ChildState&) = delete;
  ~ChildState() { endReaders(*this); }
};

namespace {

std::wstring environmentVariable(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towupper(x) == std::towupper(y);
         });
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The extensions that make a file a program: PATHEXT, or the system's own
// list when it is not set.
std::vector<std::wstring> programExtensions() {
  std::wstring list = environmentVariable(L"PATHEXT");
  if (list.empty()) list = L".COM;.EXE;.BAT;.CMD";
  std::vector<std::wstring> out;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(L';', begin);
    if (end == std::wstring::npos) end = list.size();
    std::wstring ext = list.substr(begin, end - begin);
    if (!ext.empty() && ext.front() == L'.') out.push_back(ext);
    begin = end + 1;
  }
  return out;
}

bool hasExtension(const std::wstring& name, const std::vector<std::wstring>& extensions) {
  const size_t slash = name.find_last_of(L"\\/");
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
  const std::wstring_view ext = std::wstring_view(name).substr(dot);
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const std::wstring& e) { return sameNameIgnoringCase(ext, e); });
}

// The program at `base`: the file itself when its extension is a program's,
// else the first of base + each extension that exists.
std::wstring findProgramAt(const std::wstring& base, const std::vector<std::wstring>& extensions) {
  if (hasExtension(base, extensions)) return isFile(base) ? base : std::wstring();
  for (const auto& ext : extensions) {
    std::wstring candidate = base + ext;
    if (isFile(candidate)) return candidate;
  }
  return {};
}

std::wstring systemCmd() {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"cmd.exe";
  return std::wstring(dir, n) + L"\\cmd.exe";
}

bool isCmdExe(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name == "cmd.exe";
}

// The command line that runs the program found at `path` with the arguments.
Result<std::string> commandLineFor(const std::string& path, const std::vector<std::string>& args) {
  if (isBatchFile(path)) return batchCommandLine(narrow(systemCmd()), path, args);
  if (isCmdExe(path)) return cmdCommandLine(path, args);
  return programCommandLine(path, args);
}

// The tool's environment without its credential variables and without what
// the command sets, then the command's own: a block for CreateProcessW.
std::wstring buildEnvironment(const Command& cmd) {
  std::vector<std::string> tool;
  if (wchar_t* strings = ::GetEnvironmentStringsW(); strings != nullptr) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      tool.push_back(narrow(entry));
    }
    ::FreeEnvironmentStringsW(strings);
  }
  std::wstring block;
  for (const std::string& entry : childEnvironment(tool, cmd.env, true)) {
    block += widen(entry);
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// An inheritable copy of one of the tool's standard handles, or of the null
// device when the tool has none.
OwnedHandle inheritableStandard(DWORD which, bool forWriting) {
  HANDLE own = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
    return OwnedHandle(copy);
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return OwnedHandle(::CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

OwnedHandle nullDevice(bool forWriting) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return OwnedHandle(::CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

// A pipe whose writing end the child inherits.
bool makePipe(OwnedHandle& readEnd, OwnedHandle& writeEnd) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return false;
  readEnd = OwnedHandle(r);
  writeEnd = OwnedHandle(w);
  return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

DWORD WINAPI readAll(void* parameter) {
  auto* reader = static_cast<PipeReader*>(parameter);
  ChildState* state = reader->state;
  char buf[65536];
  DWORD got = 0;
  // A cancelled read (endReaders) fails with ERROR_OPERATION_ABORTED.
  while (::ReadFile(reader->pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    std::lock_guard lock(state->outputMutex);
    if (state->keepOutput) (state->*(reader->target)).append(buf, got);
  }
  return 0;
}

bool startReader(PipeReader& reader, ChildState& state, HANDLE pipe, std::string ChildState::*target) {
  reader.pipe = pipe;
  reader.state = &state;
  reader.target = target;
  reader.thread = OwnedHandle(::CreateThread(nullptr, 0, readAll, &reader, 0, nullptr));
  if (reader.thread.h != nullptr) return true;
  ::CloseHandle(pipe);
  reader.pipe = nullptr;
  return false;
}

DWORD activeProcesses(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
    return 0;
  return info.ActiveProcesses;
}

void killJob(ChildState& state) {
  state.killed = true;
  ::TerminateJobObject(state.job.h, kKilledStatus);
}

// Ctrl+Break to the program's group, the job ended by force a grace period
// later (by whoever waits). Without a console to share, at once.
void askToEnd(ChildState& state) {
  if (state.cancelAt.load() >= 0) return;
  if (sendBreak(state.pid)) {
    state.cancelAt = nowMillis() + kGraceMillis;
  } else {
    killJob(state);
    state.cancelAt = nowMillis();
  }
}

}  // namespace

// Waits for the reading threads: as long as they read, up to kGraceMillis
// once nothing of the job runs any more (whoever holds a pipe then is outside
// the job and need not be waited for), then cancels their reads.
void endReaders(ChildState& state) {
  HANDLE threads[2];
  DWORD n = 0;
  for (PipeReader* reader : {&state.outReader, &state.errReader}) {
    if (reader->thread.h != nullptr) threads[n++] = reader->thread.h;
  }
  if (n > 0 && ::WaitForMultipleObjects(n, threads, TRUE, kGraceMillis) == WAIT_TIMEOUT) {
    // A thread not yet inside its read misses a cancel: it is repeated for
    // a while. Should the system not cancel reads of pipes, the threads
    // are ended.
    bool ended = false;
    for (int i = 0; i < 40 && !ended; ++i) {
      for (DWORD t = 0; t < n; ++t) ::CancelSynchronousIo(threads[t]);
      ended = ::WaitForMultipleObjects(n, threads, TRUE, 50) != WAIT_TIMEOUT;
    }
    if (!ended) {
      // Under the lock: no thread is in the middle of keeping what it read.
      std::lock_guard lock(state.outputMutex);
      for (DWORD t = 0; t < n; ++t) ::TerminateThread(threads[t], 0);
      ::WaitForMultipleObjects(n, threads, TRUE, INFINITE);
    }
  }
  for (PipeReader* reader : {&state.outReader, &state.errReader}) {
    reader->thread.reset();
    if (reader->pipe != nullptr) ::CloseHandle(reader->pipe);
    reader->pipe = nullptr;
  }
}

namespace {

Result<Child> spawn(const Command& cmd) {
  auto path = lookPath(cmd.program);
  if (!path) return fail(path.error());
  if (!cmd.dir.empty() && !isDirectory(cmd.dir.native())) {
    return fail(windowsError("chdir " + utf8Of(cmd.dir), ERROR_DIRECTORY));
  }
  auto line = commandLineFor(*path, cmd.args);
  if (!line) return fail(wrapError("fork/exec " + *path, line.error()));
  std::wstring wideLine = widen(*line);
  std::wstring environment = buildEnvironment(cmd);

  const bool ownInput = cmd.inheritStdin || cmd.terminal == TerminalMode::kForeground;
  OwnedHandle in = ownInput ? inheritableStandard(STD_INPUT_HANDLE, false) : nullDevice(false);
  OwnedHandle out, err, outRead, errRead;
  switch (cmd.output) {
    case Output::kCapture:
    case Output::kCombined:
      if (!makePipe(outRead, out)) return fail(windowsError("pipe", ::GetLastError()));
      if (cmd.output == Output::kCapture && !makePipe(errRead, err)) {
        return fail(windowsError("pipe", ::GetLastError()));
      }
      break;
    case Output::kDiscard:
      out = nullDevice(true);
      break;
    case Output::kPassThrough:
      out = inheritableStandard(STD_OUTPUT_HANDLE, true);
      err = inheritableStandard(STD_ERROR_HANDLE, true);
      break;
  }
  HANDLE stdOut = out.h;
  HANDLE stdErr = err.h != nullptr ? err.h : out.h;  // Combined and Discard share one handle

  // Only these three handles are inherited, so that programs started at the
  // same time from other threads do not hold each other's pipes open.
  HANDLE inherited[3];
  DWORD count = 0;
  for (HANDLE h : {in.h, stdOut, stdErr}) {
    if (h != nullptr && std::find(inherited, inherited + count, h) == inherited + count)
      inherited[count++] = h;
  }
  SIZE_T attributeSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) ||
      !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
    return fail(windowsError("fork/exec " + *path, ::GetLastError()));
  }
  struct AttributeList {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeList() { ::DeleteProcThreadAttributeList(list); }
  } attributeGuard{attributes};

  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.h == nullptr) return fail(windowsError("CreateJobObject", ::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return fail(windowsError("SetInformationJobObject", ::GetLastError()));
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.h;
  si.StartupInfo.hStdOutput = stdOut;
  si.StartupInfo.hStdError = stdErr;
  si.lpAttributeList = attributes;
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so that nothing it starts escapes.
  const DWORD flags =
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  const std::wstring applicationName = isBatchFile(*path) ? systemCmd() : widen(*path);
  if (!::CreateProcessW(applicationName.c_str(), wideLine.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), cmd.dir.empty() ? nullptr : cmd.dir.c_str(), &si.StartupInfo,
                        &pi)) {
    return fail(windowsError("fork/exec " + *path, ::GetLastError()));
  }
  OwnedHandle thread(pi.hThread);
  OwnedHandle process(pi.hProcess);
  if (!::AssignProcessToJobObject(job.h, process.h)) {
    const DWORD code = ::GetLastError();
    ::TerminateProcess(process.h, kKilledStatus);
    return fail(windowsError("AssignProcessToJobObject", code));
  }
  ::ResumeThread(thread.h);

  Child child;
  child.state.reset(new ChildState());
  ChildState& state = *child.state;
  state.process = std::move(process);
  state.job = std::move(job);
  state.pid = pi.dwProcessId;
  state.slot = addChildGroup(pi.dwProcessId);
  // The child has its copies; the tool keeps only the reading ends.
  in.reset();
  out.reset();
  err.reset();
  // Should a thread not start, that output is lost rather than the program
  // left blocked on a full pipe: its reading end is closed.
  if (outRead.h != nullptr)
    (void)startReader(state.outReader, state, std::exchange(outRead.h, nullptr), &ChildState::out);
  if (errRead.h != nullptr)
    (void)startReader(state.errReader, state, std::exchange(errRead.h, nullptr), &ChildState::err);
  child.program = cmd.program;
  child.dir = cmd.dir;
  return child;
}

// Waits for the program and then for the rest of its job, passing
// interruptions on and cancelling when `cancelEvent` is signalled; returns
// the program's exit code (kKilledStatus when the job was ended by force).
DWORD waitJob(Child& child, HANDLE cancelEvent = nullptr) {
  InterruptScope scope;
  ChildState& state = *child.state;
  bool interruptSeen = false;
  bool cancelSeen = false;
  bool exited = false;
  int64_t leftoverAt = -1;  // when what the program left running is asked to end
  while (true) {
    HANDLE handles[3];
    DWORD n = 0;
    int iWake = -1, iCancel = -1;
    if (!exited) handles[n++] = state.process.h;
    if (!interruptSeen && interruptWaitHandle() != nullptr) {
      iWake = static_cast<int>(n);
      handles[n++] = interruptWaitHandle();
    }
    if (!cancelSeen && cancelEvent != nullptr) {
      iCancel = static_cast<int>(n);
      handles[n++] = cancelEvent;
    }
    if (exited && activeProcesses(state.job.h) == 0) break;
    const int64_t cancelAt = state.cancelAt.load();
    int64_t next = exited ? nowMillis() + 50 : -1;  // the job's emptiness is looked at now and then
    if (cancelAt >= 0 && !state.killed && (next < 0 || cancelAt < next)) next = cancelAt;
    const DWORD timeout = next < 0 ? INFINITE : static_cast<DWORD>(std::max<int64_t>(0, next - nowMillis()));
    const DWORD r =
        n == 0 ? (::Sleep(timeout), WAIT_TIMEOUT) : ::WaitForMultipleObjects(n, handles, FALSE, timeout);
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + n) {
      const int i = static_cast<int>(r - WAIT_OBJECT_0);
      if (!exited && i == 0) {
        exited = true;
        if (activeProcesses(state.job.h) > 0) leftoverAt = nowMillis();
      } else if (i == iWake) {
        interruptSeen = true;
        // Normally the control handler has passed it on already.
        if (state.slot < 0) sendBreak(state.pid);
        if (state.cancelAt.load() < 0) state.cancelAt = nowMillis() + kGraceMillis;
      } else if (i == iCancel) {
        cancelSeen = true;
        askToEnd(state);
      }
    } else if (r == WAIT_FAILED) {
      killJob(state);
      break;
    }
    if (leftoverAt >= 0) {
      askToEnd(state);
      leftoverAt = -1;
    }
    const int64_t at = state.cancelAt.load();
    if (at >= 0 && !state.killed && nowMillis() >= at) killJob(state);
  }
  endReaders(state);
  removeChildGroup(state.slot);
  state.slot = -1;
  DWORD code = 0;
  if (!::GetExitCodeProcess(state.process.h, &code)) code = kKilledStatus;
  state.process.reset();
  state.job.reset();
  state.pid = 0;
  return code;
}

Error statusError(DWORD code, bool killed) {
  if (killed && code == kKilledStatus) return signalError("killed");
  return exitStatusError(code);
}

}  // namespace

Result<std::string> lookPath(const std::string& program) {
  const std::vector<std::wstring> extensions = programExtensions();
  if (program.find_first_of("/\\:") != std::string::npos) {
    std::wstring found = findProgramAt(widen(program), extensions);
    if (!found.empty()) return narrow(found);
    return fail("exec: \"" + program + "\": file does not exist", ErrorKind::kNotFound);
  }
  const std::wstring name = widen(program);
  const std::wstring pathList = environmentVariable(L"PATH");
  size_t begin = 0;
  while (begin < pathList.size()) {
    size_t end = pathList.find(L';', begin);
    if (end == std::wstring::npos) end = pathList.size();
    std::wstring dir = pathList.substr(begin, end - begin);
    begin = end + 1;
    dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
    std::wstring found = findProgramAt(dir + name, extensions);
    if (!found.empty()) return narrow(found);
  }
  return fail("exec: \"" + program + "\": executable file not found in %PATH%", ErrorKind::kNotFound);
}

Result<Child> start(const Command& cmd) { return spawn(cmd); }

tl::expected<Finished, RunFailure> finish(Child& child, const CancelRequest* cancelRequest) {
  if (!child.running()) return tl::unexpected(RunFailure{makeError("wait: no child"), {}});
  const DWORD code = waitJob(child, cancelRequest != nullptr ? waitHandle(*cancelRequest) : nullptr);
  Finished result;
  {
    std::lock_guard lock(child.state->outputMutex);
    result.out = std::move(child.state->out);
    result.err = std::move(child.state->err);
  }
  result.exitStatus = static_cast<int>(code);
  if (code != 0) return tl::unexpected(RunFailure{statusError(code, child.state->killed), std::move(result)});
  return result;
}

Status wait(Child& child) {
  if (!child.running()) return fail("wait: no child");
  {
    std::lock_guard lock(child.state->outputMutex);
    child.state->keepOutput = false;
    child.state->out.clear();
    child.state->err.clear();
  }
  const DWORD code = waitJob(child);
  if (code == 0) return {};
  return fail(statusError(code, child.state->killed));
}

void cancel(const Child& child) {
  if (child.running()) askToEnd(*child.state);
}

void deleteChildState(ChildState* state) noexcept { delete state; }

bool Child::running() const { return state != nullptr && state->process.h != nullptr; }

Status startDetached(const Command& cmd) {
  auto path = lookPath(cmd.program);
  if (!path) return fail(path.error());
  auto line = commandLineFor(*path, cmd.args);
  if (!line) return fail(wrapError("fork/exec " + *path, line.error()));
  std::wstring wideLine = widen(*line);
  std::wstring environment = buildEnvironment(cmd);
  const std::wstring applicationName = isBatchFile(*path) ? systemCmd() : widen(*path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No console, no inherited handle, and out of a job the tool may be in
  // (where the job allows it), so that the program outlives the tool.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  const wchar_t* dir = cmd.dir.empty() ? nullptr : cmd.dir.c_str();
  if (!::CreateProcessW(applicationName.c_str(), wideLine.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_BREAKAWAY_FROM_JOB, environment.data(), dir, &si, &pi) &&
      !::CreateProcessW(applicationName.c_str(), wideLine.data(), nullptr, nullptr, FALSE, flags,
                        environment.data(), dir, &si, &pi)) {
    return fail(windowsError("fork/exec " + *path, ::GetLastError()));
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

}  // namespace tavik::sys
