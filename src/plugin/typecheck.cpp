// The project's type check, run beside the Vite runs of a build.
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plugin/builder.hpp"
#include "project/package_json.hpp"
#include "project/package_manager.hpp"
#include "settings/config.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

// The package manager that runs the script: the settings', else the one
// the lock files name (a clone may have no settings file).
std::string packageManagerOf(const fs::path& projectDir) {
  if (auto settings = settings::loadWithoutCredentials(projectDir)) {
    if (project::parsePackageManager(settings->packageManager)) return settings->packageManager;
  }
  return std::string(project::name(settings::detectPackageManager(projectDir)));
}

// A line without the terminal colour sequences a checker may print anyway.
std::string withoutColour(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
      continue;
    }
    if (line[i] != '\r') out += line[i];
  }
  return out;
}

}  // namespace

std::string firstTypeErrors(std::string_view output, const fs::path& projectDir, size_t limit) {
  std::vector<std::string> lines;
  for (size_t start = 0; start <= output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    lines.push_back(withoutColour(output.substr(start, end - start)));
    start = end + 1;
  }
  // svelte-check names files by their absolute path.
  std::string prefix = sys::utf8Of(projectDir);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  auto relative = [&](std::string line) {
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
    return line;
  };
  std::vector<std::string> found;
  std::string previous;  // the last line with text before this one
  for (const std::string& line : lines) {
    if (found.size() >= limit) break;
    if (line.find("error TS") != std::string::npos) {
      // tsc and vue-tsc: "src/main/main.ts(3,7): error TS2322: ..."
      found.push_back(relative(line));
    } else if (line.starts_with("Error:") && !previous.empty()) {
      // svelte-check: the file and position on the line before.
      found.push_back(relative(previous) + " " + line);
    }
    if (line.find_first_not_of(" \t") != std::string::npos) previous = line;
  }
  if (found.empty()) {
    // A checker this does not know: the end of what it printed.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    const size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
    found.assign(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  }
  std::string text;
  for (const auto& line : found) text += (text.empty() ? "" : "\n") + line;
  return text;
}

sys::Result<std::optional<sys::Child>> startTypecheck(const fs::path& projectDir) {
  if (!project::packageJsonScript(projectDir, project::kTypecheckScript)) return std::optional<sys::Child>();
  sys::Command cmd{.program = packageManagerOf(projectDir),
                   .args = {"run", std::string(project::kTypecheckScript)},
                   .dir = projectDir,
                   .output = sys::Output::kCombined};
  TAVIK_TRY_ASSIGN(auto child, sys::start(cmd));
  return std::optional<sys::Child>(std::move(child));
}

sys::Status finishTypecheck(const fs::path& projectDir, sys::Child& child) {
  auto ran = sys::finish(child);
  if (ran) return {};
  const std::string command = fmt::format("{} run {}", child.program, project::kTypecheckScript);
  return sys::fail(sys::withHint(
      sys::makeError(fmt::format("{} が失敗しました ({})\n{}", command, ran.error().error.text(),
                                 firstTypeErrors(ran.error().output.out, projectDir, kTypeErrorLines))),
      "型エラーを直すか、--skip-typecheck で型チェックを省いてください"));
}

}  // namespace tavik::plugin
