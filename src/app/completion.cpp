/*
 * Generates the bash, zsh and fish completion scripts from the command table. entries() flattens
 * the tree two levels deep into keys such as "", "completion" and "completion bash", each with its
 * chain of commands from the root, which flagSetFor uses to gather the flags valid there. The bash
 * and zsh scripts use shell case statements on those keys: first to walk the typed words to a key,
 * then to choose the words, flags and files to offer, then to complete the values of flags that
 * have choices or a file ending. fish uses its own subcommand conditions instead. Every text
 * placed in a script goes through sq.
 */
#include "app/completion.hpp"

#include <algorithm>
#include <vector>

#include "app/command_table.hpp"
#include "app/parser.hpp"
#include "ui/console.hpp"

namespace tavik::app {
namespace {

// Shell-safe single-quoted text.
std::string sq(const std::string& s) {
  // Inside single quotes only the quote itself is special, so each ' becomes '\'' (close, escaped
  // quote, reopen): it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// key is what the generated scripts store in their path variable and match on; chain runs from the
// root to cmd.
struct Entry {
  std::string key;  // "" for the root, "completion" or "completion bash" for nested
  const CommandSpec* cmd;
  CommandChain chain;
};

// The root comes first, then each child followed by its own children, in table order; commands
// nested deeper than two levels get no entry.
std::vector<Entry> entries() {
  std::vector<Entry> out;
  const CommandSpec& root = rootCommand();
  out.push_back({"", &root, {&root}});
  for (const auto& c : root.children) {
    out.push_back({c.name(), &c, {&root, &c}});
    for (const auto& g : c.children) out.push_back({c.name() + " " + g.name(), &g, {&root, &c, &g}});
  }
  return out;
}

// Sorted, so the offered words are alphabetical whatever the table's order.
std::vector<std::string> childNames(const CommandSpec& c) {
  std::vector<std::string> names;
  for (const auto& child : c.children) names.push_back(child.name());
  std::sort(names.begin(), names.end());
  return names;
}

// Single spaces between items, none at the ends; an empty vector gives "".
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The words offered for a command's positional arguments.
std::vector<std::string> argumentWords(const CommandSpec& c) {
  // help's argument offers the root's command names; any other command offers its own children,
  // which leaves a leaf command with no words.
  if (c.argumentCompletion == ArgumentCompletion::kCommands) return childNames(rootCommand());
  return childNames(c);
}

// The ending of the files offered for a command's positional arguments.
std::string argumentFiles(const CommandSpec& c) {
  // Empty unless the command completes files, which tells the callers to offer no files.
  return c.argumentCompletion == ArgumentCompletion::kFiles ? c.argumentFileEnding : "";
}

// fish: the folders and the files with the ending (fish's own helper puts
// them first but lists every other file after them).
std::string fishFiles(const std::string& ending) {
  // Each dot is escaped for the regex, so ".zip" becomes "\.zip". The filter keeps lines ending in
  // "/" (folders) or in the ending; "\\$" writes \$, so fish's double quotes pass a literal $
  // anchor to the regex.
  std::string escaped;
  for (char c : ending) {
    if (c == '.') escaped += '\\';
    escaped += c;
  }
  return "(__fish_complete_suffix " + ending + " | string match -r -- \"^.*(?:/|" + escaped + ")\\$\")";
}

// The patterns "<command>:--flag" (and "<command>:-f") of a flag, as the
// scripts match the command and the word before the cursor.
std::string flagPattern(const std::string& key, const FlagSpec& f) {
  // For deploy's --file this gives 'deploy:--file'; dev's --force with shorthand f gives
  // 'dev:--force'|'dev:-f', matched against "$path:$prev" in the scripts.
  std::string pat = sq(key + ":--" + f.name);
  if (f.shorthand != 0) pat += "|" + sq(key + ":-" + std::string(1, f.shorthand));
  return pat;
}

std::vector<std::string> flagWords(const CommandChain& chain) {
  std::vector<std::string> words;
  // Long and short forms of every flag valid in the chain, sorted together.
  for (const auto& f : flagSetFor(chain)) {
    words.push_back("--" + f.name);
    if (f.shorthand != 0) words.push_back(std::string("-") + f.shorthand);
  }
  std::sort(words.begin(), words.end());
  return words;
}

}  // namespace

// The script walks the words before the cursor, skipping flags, their =value forms and the word
// after any flag in _tavik_value_flags. It stops at "--", and each command name moves path on; a
// word that is not a known child leaves path unchanged.
std::string bashCompletion() {
  std::string s =
      "# bash completion for tavik\n"
      "_tavik() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  local prev=\"\"\n"
      "  (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  local path=\"\" w i skip=0\n"
      "  for (( i = 1; i < COMP_CWORD; i++ )); do\n"
      "    w=\"${COMP_WORDS[i]}\"\n"
      "    if (( skip )); then skip=0; continue; fi\n"
      "    case \"$w\" in\n"
      "      --) break ;;\n"
      "      --*=*) continue ;;\n"
      "      -*)\n"
      "        case \" $_tavik_value_flags \" in *\" $w \"*) skip=1 ;; esac\n"
      "        continue ;;\n"
      "    esac\n"
      "    case \"$path\" in\n";
  // Which words lead from one command to the next.
  for (const auto& e : entries()) {
    // Only commands with children need a case that moves path to the next key.
    if (e.cmd->children.empty()) continue;
    s += "      " + sq(e.key) + ")\n        case \"$w\" in\n";
    for (const auto& n : childNames(*e.cmd)) {
      // The next key follows the Entry keys: a root child n gives "n", a deeper one "key n".
      std::string next = e.key.empty() ? n : e.key + " " + n;
      s += "          " + sq(n) + ") path=" + sq(next) + " ;;\n";
    }
    s += "        esac ;;\n";
  }
  s += "    esac\n  done\n";
  s += "  local words=\"\" flags=\"\" files=\"\"\n  case \"$path\" in\n";
  // Every entry, root included, sets the words, flags and optional file ending offered at that
  // point.
  for (const auto& e : entries()) {
    s += "    " + sq(e.key) + ") words=" + sq(join(argumentWords(*e.cmd))) +
         " flags=" + sq(join(flagWords(e.chain)));
    if (!argumentFiles(*e.cmd).empty()) s += " files=" + sq(argumentFiles(*e.cmd));
    s += " ;;\n";
  }
  s += "  esac\n";
  // Values of flags: a fixed set of choices, or files.
  s += "  case \"$path:$prev\" in\n";
  // These cases come before the general offer and return early. A flag with choices is completed
  // from them, and the file ending is used only when there are no choices.
  for (const auto& e : entries()) {
    for (const auto& f : flagSetFor(e.chain)) {
      if (!f.choices.empty()) {
        s += "    " + flagPattern(e.key, f) + ") COMPREPLY=( $(compgen -W " + sq(join(f.choices)) +
             " -- \"$cur\") ); return 0 ;;\n";
      } else if (!f.fileEnding.empty()) {
        s += "    " + flagPattern(e.key, f) + ") _tavik_files " + sq(f.fileEnding) + "; return 0 ;;\n";
      }
    }
  }
  s += "  esac\n";
  // A word starting with - gets flags; anything else gets the command words, plus files when the
  // entry sets an ending.
  s += "  if [[ \"$cur\" == -* ]]; then\n"
       "    COMPREPLY=( $(compgen -W \"$flags\" -- \"$cur\") )\n"
       "  else\n"
       "    COMPREPLY=( $(compgen -W \"$words\" -- \"$cur\") )\n"
       "    [[ -n \"$files\" ]] && _tavik_files \"$files\"\n"
       "  fi\n"
       "  return 0\n"
       "}\n";
  // Folders and the files with an ending, after what is already offered.
  s += "_tavik_files() {\n"
       "  local IFS=$'\\n'\n"
       "  COMPREPLY+=( $(compgen -d -- \"$cur\") $(compgen -f -X \"!*$1\" -- \"$cur\") )\n"
       "  compopt -o filenames 2>/dev/null\n"
       "  return 0\n"
       "}\n";
  // Flags that take the next word as their value, for skipping it.
  std::vector<std::string> valueFlags;
  // Every string flag of every entry, so the walk can skip its value wherever it appears. sort and
  // unique drop the repeats from flags such as --mode, --json and -f that several commands
  // declare.
  for (const auto& e : entries()) {
    for (const auto& f : flagSetFor(e.chain)) {
      if (f.type != FlagType::kString) continue;
      valueFlags.push_back("--" + f.name);
      if (f.shorthand != 0) valueFlags.push_back(std::string("-") + f.shorthand);
    }
  }
  std::sort(valueFlags.begin(), valueFlags.end());
  valueFlags.erase(std::unique(valueFlags.begin(), valueFlags.end()), valueFlags.end());
  // A top-level assignment made when the script is sourced; _tavik reads it on every completion.
  s = "_tavik_value_flags=" + sq(join(valueFlags)) + "\n" + s;
  // No file names where none are meant: those that are come from the script.
  s += "complete -F _tavik tavik\n";
  return s;
}

// zsh's words array is 1-based with the command at words[1], so the walk starts at 2. It moves
// path_ along command names the same way as the bash script and skips every word beginning with -.
std::string zshCompletion() {
  std::string s =
      "#compdef tavik\n"
      "# zsh completion for tavik\n"
      "_tavik() {\n"
      "  local path_=\"\" w i\n"
      "  for (( i = 2; i < CURRENT; i++ )); do\n"
      "    w=${words[i]}\n"
      "    [[ $w == -* ]] && continue\n"
      "    case \"$path_\" in\n";
  for (const auto& e : entries()) {
    if (e.cmd->children.empty()) continue;
    s += "      " + sq(e.key) + ")\n        case \"$w\" in\n";
    for (const auto& n : childNames(*e.cmd)) {
      std::string next = e.key.empty() ? n : e.key + " " + n;
      s += "          " + sq(n) + ") path_=" + sq(next) + " ;;\n";
    }
    s += "        esac ;;\n";
  }
  s += "    esac\n  done\n  local -a cmds flags\n  local files=\"\"\n  case \"$path_\" in\n";
  for (const auto& e : entries()) {
    s += "    " + sq(e.key) + ")\n      cmds=(";
    std::vector<const CommandSpec*> kids;
    // help lists the root's commands; any other entry lists its own children, sorted by name.
    const CommandSpec& listed =
        e.cmd->argumentCompletion == ArgumentCompletion::kCommands ? rootCommand() : *e.cmd;
    for (const auto& c : listed.children) kids.push_back(&c);
    std::sort(kids.begin(), kids.end(),
              [](const CommandSpec* a, const CommandSpec* b) { return a->name() < b->name(); });
    // Each "name:description" pair feeds _describe, which shows the short help next to the name.
    for (const auto* c : kids) s += " " + sq(c->name() + ":" + c->shortHelp);
    s += " )\n      flags=(";
    for (const auto& f : flagSetFor(e.chain)) {
      s += " " + sq("--" + f.name + ":" + f.help);
      if (f.shorthand != 0) s += " " + sq(std::string("-") + f.shorthand + ":" + f.help);
    }
    s += " )";
    // A glob for _files, e.g. '*.zip'.
    if (!argumentFiles(*e.cmd).empty()) s += "\n      files=" + sq("*" + argumentFiles(*e.cmd));
    s += " ;;\n";
  }
  s += "  esac\n";
  // Values of flags: a fixed set of choices, or files.
  s += "  case \"$path_:${words[CURRENT-1]}\" in\n";
  for (const auto& e : entries()) {
    for (const auto& f : flagSetFor(e.chain)) {
      if (!f.choices.empty()) {
        // The choices go in unquoted, so they are split into separate words.
        s += "    " + flagPattern(e.key, f) + ") compadd -- " + join(f.choices) + "; return ;;\n";
      } else if (!f.fileEnding.empty()) {
        s += "    " + flagPattern(e.key, f) + ") _files -g " + sq("*" + f.fileEnding) + "; return ;;\n";
      } else if (f.type == FlagType::kString) {
        // A value of the user's own: nothing to offer.
        s += "    " + flagPattern(e.key, f) + ") return ;;\n";
      }
    }
  }
  s += "  esac\n"
       "  if [[ ${words[CURRENT]} == -* ]]; then\n"
       "    _describe -t flags 'flag' flags\n"
       "  else\n"
       "    _describe -t commands 'command' cmds\n"
       "    [[ -n $files ]] && _files -g \"$files\"\n"
       "  fi\n"
       "}\n"
       "compdef _tavik tavik\n";
  return s;
}

std::string fishCompletion() {
  // -f turns off fish's default file completion for every tavik position; files are added back
  // only where an ending is set.
  std::string s = "# fish completion for tavik\ncomplete -c tavik -f\n";
  const CommandSpec& root = rootCommand();
  for (const auto& c : root.children) {
    s += "complete -c tavik -n __fish_use_subcommand -a " + sq(c.name()) + " -d " + sq(c.shortHelp) + "\n";
    // The condition is quoted whole so fish receives it as one argument.
    const std::string seen = sq("__fish_seen_subcommand_from " + c.name());
    for (const auto& g : c.children) {
      s += "complete -c tavik -n " + seen + " -a " + sq(g.name()) + " -d " + sq(g.shortHelp) + "\n";
    }
    // help offers every top-level command; otherwise a command with a file ending offers matching
    // files, with -k keeping fish from re-sorting them.
    if (c.argumentCompletion == ArgumentCompletion::kCommands) {
      for (const auto& other : root.children) {
        s += "complete -c tavik -n " + seen + " -a " + sq(other.name()) + " -d " + sq(other.shortHelp) + "\n";
      }
    } else if (!argumentFiles(c).empty()) {
      s += "complete -c tavik -n " + seen + " -k -a " + sq(fishFiles(argumentFiles(c))) + "\n";
    }
  }
  for (const auto& e : entries()) {
    // The root key "" uses __fish_use_subcommand; any other entry uses the first word of its key.
    std::string cond = e.key.empty() ? "__fish_use_subcommand"
                                     : "__fish_seen_subcommand_from " + e.key.substr(0, e.key.find(' '));
    for (const auto& f : flagSetFor(e.chain)) {
      // Entries whose key has a space (the completion shells) are skipped, so fish offers flags
      // only for the root and the top-level commands.
      if (e.key.find(' ') != std::string::npos) continue;
      s += "complete -c tavik -n " + sq(cond) + " -l " + f.name;
      if (f.shorthand != 0) s += " -s " + std::string(1, f.shorthand);
      // A value: the choices or the files it takes, never any file name.
      if (!f.fileEnding.empty()) {
        // -x makes the flag take a value and stops file names from being offered, and the filtered
        // files are then added with -k.
        s += " -x -k -a " + sq(fishFiles(f.fileEnding));
      } else if (f.type == FlagType::kString) {
        s += " -x";
      }
      // Choices are added as a space-separated list, which fish splits into candidates.
      if (!f.choices.empty()) s += " -a " + sq(join(f.choices));
      s += " -d " + sq(f.help) + "\n";
    }
  }
  return s;
}

// Any shell name other than bash or zsh gets the fish text.
std::string completionHelp(const std::string& shell) {
  if (shell == "bash") {
    return "Generate the autocompletion script for the bash shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <(tavik completion bash)\n\n"
           "To load completions for every new session, execute once:\n\n"
           "\ttavik completion bash > /etc/bash_completion.d/tavik";
  }
  if (shell == "zsh") {
    return "Generate the autocompletion script for the zsh shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource <(tavik completion zsh)\n\n"
           "To load completions for every new session, execute once:\n\n"
           "\ttavik completion zsh > \"${fpath[1]}/_tavik\"";
  }
  return "Generate the autocompletion script for the fish shell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\ttavik completion fish | source\n\n"
         "To load completions for every new session, execute once:\n\n"
         "\ttavik completion fish > ~/.config/fish/completions/tavik.fish";
}

// Any name other than bash or zsh prints the fish script, and the call returns success in every
// case.
sys::Status printCompletion(const std::string& shell) {
  if (shell == "bash") {
    ui::print(bashCompletion());
  } else if (shell == "zsh") {
    ui::print(zshCompletion());
  } else {
    ui::print(fishCompletion());
  }
  return {};
}

}  // namespace tavik::app
