#pragma once
// Runs external programs: looked up on PATH, argument vectors (never a shell
// string), a working directory, added environment variables, standard input
// from the null device, output captured or passed through.
//
// No program outlives the tool, nor anything the program starts:
// - An interruption of the tool (SIGINT, SIGTERM, SIGHUP; Ctrl+C or Ctrl+Break
//   on Windows) is passed on to the program and what it started
//   (sys/interrupt), so the program can end in its own way; a program still
//   running a grace period later is ended as if cancelled.
// - Cancelling (terminate(), destroying a running Child) asks the program and
//   what it started to end, ends them by force after a grace period, and
//   leaves nothing behind.
// - When the program ends, whatever it left running gets the same treatment;
//   run() and wait() return only when nothing of it is left.
// - When the tool dies in any way, everything it started ends with it.
// How: a guard process per program on POSIX systems (process_posix.cpp), a
// Job object per program on Windows (process_windows.cpp).
//
// Every child's environment is the tool's own without its credential
// variables (isCredentialVariable), plus the Command's additions.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/error.hpp"
#include "sys/process/cancel_request.hpp"

namespace tavik::sys {

enum class Output {
  kCapture,      // stdout and stderr each captured whole
  kCombined,     // stdout and stderr captured together into `out`
  kPassThrough,  // the tool's own streams
  kDiscard,      // the null device
};

// Where the child's process group stands towards the controlling terminal.
enum class TerminalMode {
  // The child's group is a background group of the terminal. Ctrl+C (and
  // Ctrl+\) at the terminal reach the tool only, which passes SIGINT on to
  // the child's group. A child that reads the terminal is stopped by SIGTTIN,
  // so interactive programs need Foreground.
  kBackground,
  // While the child runs its group is the terminal's foreground group, and
  // standard input is the tool's own (inheritStdin is implied), so the child
  // can read typed keys. Ctrl+C at the terminal reaches the child's group and,
  // passed on by the guard, the tool as well (SIGINT, as if both shared the
  // foreground; the tool does not pass it back to the group). Ctrl+\ and
  // Ctrl+Z reach the child's group only. Signals sent to the tool itself
  // (kill, SIGHUP) are passed on as with Background. When the child has ended
  // the tool takes the foreground back (with SIGTTOU blocked while it does).
  // When the tool is not the terminal's foreground group to begin with (run
  // in the background, no terminal) this is the same as Background.
  kForeground,
};

// Built with named fields, in this order; what is left out keeps its default:
//   sys::Command{.program = "npx", .args = {"vite"}, .dir = root, .output = sys::Output::kCombined}
struct Command {
  std::string program;                                   // a name looked up on PATH, or a path with a '/'
  std::vector<std::string> args;                         // without the program name
  std::filesystem::path dir;                             // working directory; empty for the current one
  std::vector<std::pair<std::string, std::string>> env;  // added to the tool's environment
  Output output = Output::kCapture;
  bool inheritStdin = false;  // false: standard input is the null device
  TerminalMode terminal = TerminalMode::kBackground;
};

struct Finished {
  int exitStatus = 0;  // 0..255, or 128+signal when killed
  std::string out;     // captured standard output (or both streams with Combined)
  std::string err;     // captured standard error
};

// How long a group gets between SIGTERM and SIGKILL, and how long a child
// that was passed an interrupting signal may take to end before it is
// cancelled.
inline constexpr int kGraceMillis = 3000;

// True for the tool's credential variables, which never reach a child:
// every name that starts with "TAVIK_" and ends with "USERNAME", "PASSWORD"
// or "_KEY" (TAVIK_USERNAME, TAVIK_PASSWORD, TAVIK_PROD_USERNAME,
// TAVIK_PROD_<NAME>_PASSWORD, the signing keys TAVIK_PROD_KEY and
// TAVIK_DEV_KEY, ...).
bool isCredentialVariable(std::string_view name);

// The environment a child gets, as "NAME=value" entries: the tool's own
// (`tool`, in its order) without its credential variables and without the
// names the command sets, then the command's additions in their order. Names
// are compared as the system compares them: exactly, or with letters in
// either case (`namesIgnoreCase`, Windows). An entry's name is what precedes
// the first "=" after its first character (Windows' "=C:=C:\work" is named
// "=C:").
std::vector<std::string> childEnvironment(const std::vector<std::string>& tool,
                                          const std::vector<std::pair<std::string, std::string>>& added,
                                          bool namesIgnoreCase);

// The full path of a program found on PATH (a name containing '/' is returned
// as it is when it can be executed). Kind kNotFound when there is none.
Result<std::string> lookPath(const std::string& program);

// Starts the program, waits for it, and returns its output. A start failure
// is an error (for example `exec: "npx": executable file not found in $PATH`);
// a non-zero exit is an error "exit status N" carrying the output in
// `output`. Runs inside an InterruptScope: after SIGINT, SIGTERM or
// SIGHUP the program gets the signal, and the tool ends by it once nothing
// else holds a scope. The same as start() followed by finish().
struct RunFailure {
  Error error;
  Finished output;
};
tl::expected<Finished, RunFailure> run(const Command& cmd);

// A started child. Waited for (wait, finish) or cancelled (terminate) by one
// thread at a time; signalled (kill) from any thread. A Child destroyed while
// its program still runs cancels it. Safe to start and wait for several at
// once from different threads.
struct ChildState;  // the system's handles of the guard, its link and pipes
// Frees a ChildState, whose type only the system's own file knows.
struct ChildStateDelete {
  void operator()(ChildState* state) const noexcept;
};
struct Child {
  std::unique_ptr<ChildState, ChildStateDelete> state;
  std::string program;  // as the Command named them, for the error of a failed start
  std::filesystem::path dir;

  Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  bool running() const;
};
// Starts the program without waiting for it. With Capture or Combined its
// output is collected by finish() (wait() reads and drops it), so the program
// never blocks on a full pipe while it is waited for.
Result<Child> start(const Command& cmd);
// Waits for the child and its group; an error "exit status N" or "signal:
// killed" when it did not end with status 0. Passes interrupting signals on
// as run() does.
Status wait(Child& child);

// Waits for a started child as run() does and returns what run() would:
// the captured output, or the error with the output so far. With a request,
// the child is cancelled once it is made.
tl::expected<Finished, RunFailure> finish(Child& child, const CancelRequest* cancelRequest = nullptr);
// Asks for the child's end without waiting: SIGTERM to the group, SIGKILL
// after kGraceMillis. From the thread that waits for the child, or while
// none does (another thread uses a CancelRequest).
void cancel(const Child& child);
// cancel, then wait; the child is reaped when it returns.
void terminate(Child& child);

// Starts a program that is meant to outlive the tool (a URL opener handing
// over to a browser): a new session, standard streams on the null device,
// not waited for, never a zombie. Only the start itself can fail.
Status startDetached(const Command& cmd);

}  // namespace tavik::sys
