/*
 * Runs one command line: it selects the command chain from the arguments, parses flags on the
 * remaining words, then handles help, version, handler-less group commands and excess positional
 * arguments before calling the handler. Errors from selection, flag parsing, argument count or the
 * handler go to standard error and give exit status 1, and each of them except a failed selection
 * also prints the chain's usage. Help and version output give 0. The `help` command has no handler
 * of its own: its words select the chain whose help is printed.
 */
#include "cli/dispatch.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "build_info.hpp"
#include "cli/flags.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "cli/staleness.hpp"
#include "ui/console.hpp"

namespace tavik::cli {
namespace {

// Flushed at once so the error text is out even if the process ends right after.
void writeErr(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

int report(const CommandChain& chain, const sys::Error& error) {
  writeErr("Error: " + error.text() + "\n");
  writeErr(usageText(chain) + "\n");
  return 1;
}

// `tavik help [command...]`
sys::Status runHelp(const Args& args) {
  auto sel = selectCommand(args);
  // An unknown topic, either one that fails to select or one that leaves extra words, prints a
  // notice and the root usage but still returns success, so `tavik help nosuch` exits 0.
  if (!sel || !sel->rest.empty()) {
    std::string topic;
    for (const auto& a : args) topic += (topic.empty() ? "" : " ") + a;
    ui::print("Unknown help topic [`" + topic + "`]\n");
    ui::print(usageText({&rootCommand()}));
    return {};
  }
  ui::print(helpText(sel->chain));
  return {};
}

}  // namespace

int execute(const Args& args) {
  auto selected = selectCommand(args);
  if (!selected) {
    writeErr("Error: " + selected.error().text() + "\n");
    writeErr("Run 'tavik --help' for usage.\n");
    return 1;
  }
  const CommandChain& chain = selected->chain;
  const CommandSpec& cmd = *chain.back();

  auto positional = parseFlags(chain, selected->rest);
  if (!positional) return report(chain, positional.error());
  // Set only after parsing succeeded, so quiet mode governs every later line of output.
  ui::setQuiet(flags().quiet);

  if (flags().help) {
    ui::print(helpText(chain));
    return 0;
  }
  // Version is answered only at the root (`tavik --version`); on a subcommand the flag falls
  // through.
  if (chain.size() == 1 && flags().version) {
    ui::print(fmt::format("tavik version {}\n", kVersion));
    return 0;
  }
  // `help` is recognised only as a direct child of the root.
  bool isHelp = chain.size() == 2 && cmd.name() == "help";
  if (!cmd.handler && !isHelp) {
    ui::print(helpText(chain));
    return 0;
  }
  // A negative maxArgs allows any count. For example, maxArgs 0 with one extra word gives "unknown
  // command … for …", and maxArgs 1 with 3 words gives "accepts at most 1 arg(s), received 3".
  if (cmd.maxArgs >= 0 && static_cast<int>(positional->size()) > cmd.maxArgs) {
    std::string msg = cmd.maxArgs == 0
                          ? fmt::format("unknown command {} for {}", quoteText(positional->front()),
                                        quoteText(commandPath(chain)))
                          : fmt::format("accepts at most {} arg(s), received {}", cmd.maxArgs,
                                        positional->size());
    return report(chain, sys::makeError(msg));
  }

  // Pre-run hook: the staleness check, except for the commands that create,
  // repair or diagnose a project.
  if (!cmd.skipsStalenessCheck) checkUpgradeNeeded();

  sys::Status result = isHelp ? runHelp(*positional) : cmd.handler(*positional);
  if (!result) return report(chain, result.error());
  return 0;
}

}  // namespace tavik::cli
