/*
 * Generates each framework/language sample project under the build folder, runs npm install in it,
 * and hands out the folder or a private copy of it. A stamp file inside node_modules holds the
 * package.json text, or package list, that the last successful install saw; when it matches, the
 * install is skipped. Each public entry point takes a flock named after the folder before touching
 * it, so parallel test processes take turns, and prepare relies on its caller holding that lock.
 * npmEnvironment gives every npm run the shared cache and the quiet settings.
 */
#include "support/generated_project.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "generator/project.hpp"
#include "support/project_values.hpp"
#include "support/quiet_npm.hpp"
#include "sys/files/files.hpp"
#include "sys/process/process.hpp"

namespace tavik::test {
namespace {

// TAVIK_BUILD_DIR comes from the build; all folders, locks and the npm cache live under it.
const fs::path kBuildDir = TAVIK_BUILD_DIR;
// Kept inside node_modules, so deleting node_modules also deletes the stamp and forces a fresh
// install.
constexpr const char* kStampName = ".tavik-test-installed";

// An exclusive lock on a file, released at the end of its scope.
struct FileLock {
  // Stays -1 when the file cannot be opened; the destructor closes only a descriptor that opened.
  int fd = -1;
  explicit FileLock(const fs::path& path) {
    fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Blocks while another process holds the lock; it retries only when a signal interrupts the
      // wait.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  // Closing the descriptor releases the flock.
  ~FileLock() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
};

fs::path projectDir(const std::string& framework, const std::string& language) {
  return kBuildDir / "generated-projects" / (framework + "-" + language);
}

// Generates and installs; the caller holds the combination's lock.
sys::Result<fs::path> prepare(const std::string& framework, const std::string& language) {
  const fs::path dir = projectDir(framework, language);
  if (auto s = sys::makeDirs(dir); !s) return tl::unexpected(s.error());
  // The files are regenerated on every call, even when the install is skipped, so generator
  // changes reach the project.
  if (auto s = generator::generateProject(dir, sampleAnswers(framework, language)); !s) {
    return tl::unexpected(s.error());
  }
  auto packageJson = sys::readFile(dir / "package.json");
  if (!packageJson) return tl::unexpected(packageJson.error());
  const fs::path stamp = dir / "node_modules" / kStampName;
  // The whole package.json text is compared, so any byte of difference triggers a new install.
  if (auto installed = sys::readFile(stamp); installed && *installed == *packageJson) return dir;

  sys::Command cmd;
  cmd.program = "npm";
  cmd.args = {"install", "--prefer-offline", "--no-audit", "--no-fund"};
  cmd.dir = dir;
  cmd.env = npmEnvironment();
  // Output is combined so a failure can report npm's whole output through output.out.
  cmd.output = sys::Output::kCombined;
  auto ran = sys::run(cmd);
  if (!ran) {
    return sys::fail("npm install in " + dir.string() + ": " + ran.error().error.text() + "\n" +
                     ran.error().output.out);
  }
  // The stamp is written only after a successful install, so a failed one is retried on the next
  // call.
  if (auto s = sys::writeFileAtomic(stamp, *packageJson); !s) return tl::unexpected(s.error());
  return dir;
}

}  // namespace

const std::vector<Combination>& allCombinations() {
  // Built once, on the first call.
  static const std::vector<Combination> all = {
      {"react", "typescript"},   {"react", "javascript"},   {"vue", "typescript"},
      {"vue", "javascript"},     {"svelte", "typescript"},  {"svelte", "javascript"},
      {"vanilla", "typescript"}, {"vanilla", "javascript"},
  };
  return all;
}

// {"vue", "javascript"} gives "vue_javascript".
std::string combinationName(const Combination& c) { return c.framework + "_" + c.language; }

project::InitAnswers sampleAnswers(const std::string& framework, const std::string& language) {
  project::InitAnswers a;
  a.projectName = "sample-" + framework + "-" + language;
  a.pluginNameJa = "サンプル";
  a.pluginNameEn = "Sample";
  a.framework = test::framework(framework);
  a.language = test::language(language);
  a.packageManager = project::PackageManager::kNpm;
  a.targetDesktop = true;
  a.targetMobile = true;
  return a;
}

std::vector<std::pair<std::string, std::string>> npmEnvironment() {
  std::vector<std::pair<std::string, std::string>> env{
      {"npm_config_cache", (kBuildDir / "npm-cache").string()}};
  // The cache entry comes first, then every kQuietNpm entry.
  for (const auto& [name, value] : kQuietNpm) env.emplace_back(name, value);
  return env;
}

sys::Result<fs::path> installedProject(const std::string& framework, const std::string& language) {
  if (auto s = sys::makeDirs(kBuildDir / "generated-projects"); !s) return tl::unexpected(s.error());
  // This lock name is the same one copyInstalledProject uses, so the two never prepare one
  // combination at once.
  FileLock lock(kBuildDir / "generated-projects" / (framework + "-" + language + ".lock"));
  return prepare(framework, language);
}

sys::Result<fs::path> installedPackages(const std::string& name, const std::vector<std::string>& packages) {
  const fs::path root = kBuildDir / "generated-projects";
  if (auto s = sys::makeDirs(root); !s) return tl::unexpected(s.error());
  FileLock lock(root / (name + ".lock"));
  const fs::path dir = root / name;
  std::string list;
  // One spec per line, in the given order: {"a", "b"} gives "a\nb\n", and the same packages in
  // another order count as a changed list.
  for (const auto& p : packages) list += p + "\n";
  const fs::path stamp = dir / "node_modules" / kStampName;
  // Checked before package.json is written, so an unchanged list leaves the folder untouched.
  if (auto installed = sys::readFile(stamp); installed && *installed == list) return dir;
  if (auto s = sys::makeDirs(dir); !s) return tl::unexpected(s.error());
  if (auto s = sys::writeFileAtomic(dir / "package.json",
                                    "{\"name\": \"" + name + "\", \"private\": true, \"type\": \"module\"}");
      !s) {
    return tl::unexpected(s.error());
  }
  sys::Command cmd;
  cmd.program = "npm";
  cmd.args = {"install", "--prefer-offline", "--no-audit", "--no-fund"};
  // The package specs follow the fixed flags on the npm command line.
  cmd.args.insert(cmd.args.end(), packages.begin(), packages.end());
  cmd.dir = dir;
  cmd.env = npmEnvironment();
  cmd.output = sys::Output::kCombined;
  if (auto ran = sys::run(cmd); !ran) {
    return sys::fail("npm install in " + dir.string() + ": " + ran.error().error.text() + "\n" +
                     ran.error().output.out);
  }
  if (auto s = sys::writeFileAtomic(stamp, list); !s) return tl::unexpected(s.error());
  return dir;
}

sys::Status copyInstalledProject(const std::string& framework, const std::string& language,
                                 const fs::path& dest) {
  if (auto s = sys::makeDirs(kBuildDir / "generated-projects"); !s) return s;
  FileLock lock(kBuildDir / "generated-projects" / (framework + "-" + language + ".lock"));
  auto dir = prepare(framework, language);
  if (!dir) return tl::unexpected(dir.error());
  if (auto s = sys::makeDirs(dest); !s) return s;
  std::error_code ec;
  // Everything but node_modules is copied recursively, replacing files already in dest, with
  // symbolic links copied as links.
  for (const auto& entry : fs::directory_iterator(*dir, ec)) {
    if (entry.path().filename() == "node_modules") continue;
    fs::copy(
        entry.path(), dest / entry.path().filename(),
        fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
        ec);
    if (ec) return sys::fail("copy " + entry.path().string() + ": " + ec.message());
  }
  // A folder that cannot be listed yields no entries and sets ec, which is checked only after the
  // loop.
  if (ec) return sys::fail("list " + dir->string() + ": " + ec.message());
  // Cleared first because cp copying a folder onto an existing folder puts it inside, as
  // dest/node_modules/node_modules.
  fs::remove_all(dest / "node_modules", ec);
  sys::Command cp;
  cp.program = "cp";
  // -l hard-links each file instead of copying its contents; the lock is still held, so the source
  // does not change meanwhile.
  cp.args = {"-al", (*dir / "node_modules").string(), (dest / "node_modules").string()};
  if (auto ran = sys::run(cp); !ran) {
    // This command keeps separate streams, so cp's message is in output.err.
    return sys::fail("cp -al node_modules: " + ran.error().error.text() + "\n" + ran.error().output.err);
  }
  return {};
}

}  // namespace tavik::test
