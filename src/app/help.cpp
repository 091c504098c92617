/*
 * Builds the help and usage texts for a command chain produced by selectCommand. commandPath joins
 * the names along the chain. usageText assembles the usage lines, the sorted subcommands and the
 * flag tables that flagUsages aligns. helpText puts the long or short help above that. runHelp
 * selects the command named by the help words and either prints its text or fails with an
 * unknown-topic message.
 */
#include "app/help.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ui/console.hpp"

namespace tavik::app {
namespace {

// Strips only trailing spaces, tabs and newlines, so each block ends cleanly before the separators
// that callers add.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::string commandPath(const CommandChain& chain) {
  std::string path;
  for (const auto* c : chain) {
    if (!path.empty()) path += ' ';
    path += c->name();
  }
  return path;
}

// Takes the set by value, so the sort leaves the caller's vector untouched. Width is the longest
// left column plus one, and each line is padded by width minus its length plus two. With left
// columns of 10 and 14 characters, width is 15 and both right columns start at column 17.
std::string flagUsages(std::vector<FlagSpec> flags) {
  std::sort(flags.begin(), flags.end(), [](const FlagSpec& a, const FlagSpec& b) { return a.name < b.name; });
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const auto& f : flags) {
    std::string left = f.shorthand != 0 ? fmt::format("  -{}, --{}", f.shorthand, f.name)
                                        : fmt::format("      --{}", f.name);
    if (f.type == FlagType::kString) left += " string";
    width = std::max(width, left.size() + 1);
    std::string right = f.help;
    if (f.type == FlagType::kString && !f.defaultValue.empty()) {
      right += " (default " + quoteText(f.defaultValue) + ")";
    }
    lines.emplace_back(left, right);
  }
  std::string out;
  for (const auto& [left, right] : lines) {
    out += left + std::string(width - left.size() + 2, ' ') + right + "\n";
  }
  return out;
}

std::string usageText(const CommandChain& chain) {
  const CommandSpec& cmd = *chain.back();
  bool isRoot = chain.size() == 1;
  std::string path = commandPath(chain);
  std::string out = "Usage:";
  if (cmd.handler) {
    // The parent path is the chain without its last command; for the root it is empty, so the line
    // starts with the use text alone.
    std::string parent = commandPath(CommandChain(chain.begin(), chain.end() - 1));
    out += "\n  " + (parent.empty() ? "" : parent + " ") + cmd.use + " [flags]";
  }
  if (!cmd.children.empty()) out += "\n  " + path + " [command]";
  if (!cmd.children.empty()) {
    // Child names are padded to at least 11 characters, or to the longest child name, then
    // followed by one space.
    size_t pad = 11;
    for (const auto& c : cmd.children) pad = std::max(pad, c.name().size());
    out += "\n\nAvailable Commands:";
    std::vector<const CommandSpec*> sorted;
    for (const auto& c : cmd.children) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(),
              [](const CommandSpec* a, const CommandSpec* b) { return a->name() < b->name(); });
    for (const auto* c : sorted) {
      std::string name = c->name();
      out += "\n  " + name + std::string(pad - name.size(), ' ') + " " + c->shortHelp;
    }
  }
  std::vector<FlagSpec> all = flagSetFor(chain);
  std::vector<FlagSpec> local, inherited;
  for (const auto& f : all) {
    // On the root every flag is listed under Flags; below the root, global flags move to Global
    // Flags.
    if (f.global && !isRoot) {
      inherited.push_back(f);
    } else {
      local.push_back(f);
    }
  }
  out += "\n\nFlags:\n" + trimRight(flagUsages(local));
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
  if (!cmd.children.empty()) {
    out += "\n\nUse \"" + path + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string helpText(const CommandChain& chain) {
  const CommandSpec& cmd = *chain.back();
  // An empty help text also drops the blank separator line.
  std::string text = trimRight(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp);
  std::string out;
  if (!text.empty()) out = text + "\n\n";
  return out + usageText(chain);
}

sys::Status runHelp(const Args& args) {
  auto sel = selectCommand(args);
  // Leftover words mean the path named no command, so all the words are joined with spaces for the
  // message.
  if (!sel || !sel->rest.empty()) {
    std::string topic;
    for (const auto& a : args) topic += (topic.empty() ? "" : " ") + a;
    return sys::fail(fmt::format("unknown help topic {}", quoteText(topic)));
  }
  ui::print(helpText(sel->chain));
  return {};
}

}  // namespace tavik::app
