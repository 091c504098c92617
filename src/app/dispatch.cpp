#include "app/dispatch.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/help.hpp"
#include "app/parser.hpp"
#include "build_info.hpp"
#include "project/root.hpp"
#include "sys/host/start_origin.hpp"
#include "ui/console.hpp"
#include "upgrade/staleness.hpp"

namespace tavik::app {
namespace {

void writeErr(const std::string& s) {
  // A console that cannot be written to leaves nowhere to report it.
  (void)std::fwrite(s.data(), 1, s.size(), stderr);
  (void)std::fflush(stderr);
}

int report(const CommandChain& chain, const sys::Error& error) {
  writeErr("Error: " + error.text() + "\n");
  std::string hint = error.hintText();
  if (hint.empty() && error.is(sys::ErrorKind::kNotATerminal)) hint = chain.back()->withoutTerminal;
  if (!hint.empty()) writeErr(hint + "\n");
  writeErr(usageText(chain) + "\n");
  return 1;
}

}  // namespace

int execute(const Args& args) {
  // A double-click opens a console window that closes as soon as the tool
  // ends: the message stays readable for a few seconds.
  if (sys::startedFromFileExplorer()) {
    ui::print("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  auto selected = selectCommand(args);
  if (!selected) {
    writeErr("Error: " + selected.error().text() + "\n");
    writeErr("Run 'tavik --help' for usage.\n");
    return 1;
  }
  const CommandChain& chain = selected->chain;
  const CommandSpec& cmd = *chain.back();

  auto parsed = parseFlags(chain, selected->rest);
  if (!parsed) return report(chain, parsed.error());
  Invocation invocation{{}, std::move(parsed->positional), std::move(parsed->flags)};
  const Args& positional = invocation.args;
  ui::setQuiet(invocation.flags.quiet || invocation.flags.json);
  ui::setJsonOutput(invocation.flags.json);

  if (invocation.flags.help) {
    ui::print(helpText(chain));
    return 0;
  }
  if (chain.size() == 1 && invocation.flags.version) {
    ui::print(fmt::format("tavik version {}\n", kVersion));
    return 0;
  }
  if (!cmd.handler) {
    // A group of commands (completion) takes no word that names none of them.
    if (!positional.empty()) {
      return report(chain,
                    sys::makeError(fmt::format("unknown command {} for {}", quoteText(positional.front()),
                                               quoteText(commandPath(chain)))));
    }
    ui::print(helpText(chain));
    return 0;
  }
  if (cmd.maxArgs >= 0 && static_cast<int>(positional.size()) > cmd.maxArgs) {
    std::string msg =
        cmd.maxArgs == 0
            ? fmt::format("unknown command {} for {}", quoteText(positional.front()),
                          quoteText(commandPath(chain)))
            : fmt::format("accepts at most {} arg(s), received {}", cmd.maxArgs, positional.size());
    return report(chain, sys::makeError(msg));
  }

  // A command works on the project that holds the working directory (init on
  // the working directory itself).
  std::error_code cwdError;
  const std::filesystem::path workingDirectory = std::filesystem::current_path(cwdError);
  if (cmd.needsRoot) {
    if (cwdError) return report(chain, sys::makeError("getwd: " + cwdError.message()));
    invocation.root = cmd.findsProjectUpward ? project::findProjectRoot(workingDirectory) : workingDirectory;
  }

  // Pre-run hook: the staleness check, except for the commands that create,
  // repair or diagnose a project. It looks at the project root, or at the
  // working directory itself for a command that needs no root.
  if (!cmd.skipsStalenessCheck && !cwdError) {
    // `source <(tavik completion bash)` must read the script alone.
    if (cmd.printsScript) ui::setJsonOutput(true);
    upgrade::checkUpgradeNeeded(cmd.needsRoot ? invocation.root : workingDirectory);
    ui::setJsonOutput(invocation.flags.json);
  }

  sys::Status result = cmd.handler(invocation);
  // A question the user cancelled ends the command quietly.
  if (!result && result.error().is(sys::ErrorKind::kAborted)) return 0;
  // A failure the command has already described ends with status 1 alone.
  if (!result && result.error().is(sys::ErrorKind::kReported)) return 1;
  if (!result) return report(chain, result.error());
  return 0;
}

}  // namespace tavik::app
