#include "plugin/builder.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "formats/json_reader.hpp"
#include "generator/vite_versions.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/process/process.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

using RunResult = tl::expected<sys::Finished, sys::RunFailure>;

// How long the main run goes alone before the settings-page run starts
// beside it. A main run that ends sooner (npx finds no Vite, a stand-in in a
// test) is followed by the settings-page run as before: one after the other,
// nothing started for a build that already failed.
constexpr std::chrono::milliseconds kHeadStart{100};

sys::Command viteCommand(const fs::path& projectDir, const BuildOptions& options, const std::string& entry,
                         const std::vector<std::string>& extraArgs = {}) {
  sys::Command cmd;
  cmd.program = "npx";
  cmd.args = {"vite", "build", "--config", sys::utf8Of(projectDir / project::kViteConfigFile)};
  if (!options.minify) {
    cmd.args.push_back("--minify");
    cmd.args.push_back("false");
  }
  cmd.args.insert(cmd.args.end(), extraArgs.begin(), extraArgs.end());
  cmd.dir = projectDir;
  cmd.env = {{"VITE_BUILD_ENTRY", entry}};
  cmd.output = sys::Output::kCombined;
  return cmd;
}

// The process error, a line feed and the run's combined output.
sys::Status statusOf(const RunResult& ran) {
  if (!ran) return sys::fail(ran.error().error.text() + "\n" + ran.error().output.out);
  return {};
}

sys::Status runSingleViteBuild(const fs::path& projectDir, const BuildOptions& options,
                               const std::string& entry) {
  return statusOf(sys::run(viteCommand(projectDir, options, entry)));
}

// The further arguments a settings-page run needs to run beside the main
// run, judged by the Vite that npx starts in the project; nothing when its
// release is unknown, and the runs go one after the other.
std::optional<std::vector<std::string>> besideArgs(const fs::path& projectDir) {
  const fs::path file = projectDir / project::kNodeModulesDir / "vite" / "package.json";
  auto text = sys::readFile(file, sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  auto package = formats::parseJson(*text, sys::utf8Of(file));
  if (!package || !package->is_object() || !package->contains("version") ||
      !(*package)["version"].is_string()) {
    return std::nullopt;
  }
  auto locks = generator::viteHasBuildLock((*package)["version"].get<std::string>());
  if (!locks) return std::nullopt;
  if (*locks) return std::vector<std::string>{"--bypass-lock"};
  return std::vector<std::string>{};
}

// Removes the settings-page run's own folder; false when it stays.
bool clearOutDir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  return !ec;
}

// Moves every entry of `from` into `to`, replacing an entry of the same name
// there as a later write would; folders present in both are merged.
sys::Status moveInto(const fs::path& from, const fs::path& to) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return sys::fail("open " + sys::utf8Of(from) + ": " + ec.message());
  TAVIK_TRY(sys::makeDirs(to));
  for (const fs::path& entry : entries) {
    const fs::path target = to / entry.filename();
    if (fs::symlink_status(target, ec).type() == fs::file_type::directory) {
      if (fs::symlink_status(entry, ec).type() == fs::file_type::directory) {
        TAVIK_TRY(moveInto(entry, target));
        continue;
      }
      fs::remove_all(target, ec);
    }
    TAVIK_TRY(sys::renamePath(entry, target));
  }
  return {};
}

// Waits for the child on a thread of its own; nothing when no thread can be
// started.
std::optional<std::future<RunResult>> finishOnThread(sys::Child& child,
                                                     const sys::CancelRequest* stop = nullptr) {
  try {
    return std::async(std::launch::async, [&child, stop] { return sys::finish(child, stop); });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The main run has had its head start and still runs: the settings-page run
// starts beside it, writing into a folder of its own (the main run empties
// dist/ when it writes). A main run that fails ends the settings-page run and
// is reported alone. Should only the settings-page run fail, it runs once
// more alone, as it runs after the main run, and that run counts: running
// beside the main run never changes what the build reports.
sys::Status runBeside(const fs::path& projectDir, const BuildOptions& options,
                      std::future<RunResult>& mainDone, std::vector<std::string> args) {
  const fs::path outDir = projectDir / project::kConfigBuildDir;
  RunResult sideResult = tl::unexpected(sys::RunFailure{sys::makeError("not started"), {}});
  RunResult mainResult = sideResult;
  if (auto stop = sys::openCancelRequest(); stop) {
    args.insert(args.begin(), {"--outDir", sys::utf8Of(outDir)});
    if (auto side = sys::start(viteCommand(projectDir, options, "config", args)); side) {
      if (auto sideDone = finishOnThread(*side, &*stop); sideDone) {
        mainResult = mainDone.get();
        if (!mainResult) sys::requestCancel(*stop);
        sideResult = sideDone->get();
      }
    }
  }
  // Whatever failed to start, the main run is waited for all the same.
  if (mainDone.valid()) mainResult = mainDone.get();
  if (!mainResult) {
    clearOutDir(outDir);
    return statusOf(mainResult);
  }
  if (sideResult) {
    auto moved = moveInto(outDir, projectDir / project::kDistDir);
    clearOutDir(outDir);
    return moved;
  }
  clearOutDir(outDir);
  if (sys::interrupted() != 0) return statusOf(sideResult);
  return runSingleViteBuild(projectDir, options, "config");
}

}  // namespace

sys::Status runViteBuild(const fs::path& projectDir, const BuildOptions& options) {
  // A folder of its own is left only by a build that was killed.
  const bool outDirFree = clearOutDir(projectDir / project::kConfigBuildDir);

  auto main = sys::start(viteCommand(projectDir, options, "main"));
  if (!main) return statusOf(tl::unexpected(sys::RunFailure{main.error(), {}}));
  auto args = outDirFree ? besideArgs(projectDir) : std::nullopt;
  auto mainDone = args ? finishOnThread(*main) : std::nullopt;
  if (!mainDone) {
    TAVIK_TRY(statusOf(sys::finish(*main)));
    return runSingleViteBuild(projectDir, options, "config");
  }
  if (mainDone->wait_for(kHeadStart) != std::future_status::ready) {
    return runBeside(projectDir, options, *mainDone, std::move(*args));
  }
  TAVIK_TRY(statusOf(mainDone->get()));
  return runSingleViteBuild(projectDir, options, "config");
}

}  // namespace tavik::plugin
