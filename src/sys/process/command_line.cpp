#include "sys/process/command_line.hpp"

#include <algorithm>

namespace tavik::sys {
namespace {

bool asciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters cmd.exe never acts on outside quotes.
bool cmdPlain(char c) {
  return asciiLetterOrDigit(c) || std::string_view(R"(#$*+-./:?@\_)").find(c) != std::string_view::npos ||
         (static_cast<unsigned char>(c) >= 0x80);  // a byte of a UTF-8 sequence
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string quoteProgramArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string programCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteProgramArgument(program);
  for (const auto& arg : args) {
    line += ' ';
    line += quoteProgramArgument(arg);
  }
  return line;
}

Result<std::string> quoteCmdArgument(std::string_view arg) {
  if (arg.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("an argument holding a line break cannot be passed through cmd.exe");
  }
  // A trailing backslash is quoted too, so that a batch file writing "%~1"
  // does not get \" (an escaped quote) at the end.
  bool quote = arg.empty() || arg.back() == '\\' || !std::all_of(arg.begin(), arg.end(), cmdPlain);
  std::string out;
  if (quote) out += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      out += c;
      continue;
    }
    if (c == '"') {
      // The program behind the batch file reads "" inside quotes as one
      // quote; the backslashes before it are doubled so none escapes it.
      out.append(backslashes, '\\');
      out += "\"\"";
    } else if (c == '%') {
      out += "%%cd:~,%";
    } else {
      out += c;
    }
    backslashes = 0;
  }
  if (quote) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

Result<std::string> batchCommandLine(std::string_view cmdExe, std::string_view script,
                                     const std::vector<std::string>& args) {
  if (script.find('"') != std::string_view::npos) {
    return fail("the batch file's path holds a quote: " + std::string(script));
  }
  // /d: no AutoRun commands; /e:ON: command extensions, which %cd:~,% needs;
  // /v:OFF: ! is no variable; /s /c "...": cmd drops the outer quotes and
  // runs the rest as it is.
  std::string line =
      quoteProgramArgument(cmdExe) + " /d /e:ON /v:OFF /s /c \"\"" + std::string(script) + "\"";
  for (const auto& arg : args) {
    auto quoted = quoteCmdArgument(arg);
    if (!quoted) return fail(quoted.error());
    line += ' ';
    line += *quoted;
  }
  line += '"';
  return line;
}

Result<std::string> cmdCommandLine(std::string_view cmdExe, const std::vector<std::string>& args) {
  std::string line = quoteProgramArgument(cmdExe);
  for (const auto& arg : args) {
    auto quoted = quoteCmdArgument(arg);
    if (!quoted) return fail(quoted.error());
    line += ' ';
    line += *quoted;
  }
  return line;
}

bool isBatchFile(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext = lower(path.substr(path.size() - 4));
  return ext == ".cmd" || ext == ".bat";
}

}  // namespace tavik::sys
