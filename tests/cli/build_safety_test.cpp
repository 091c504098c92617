// A build never destroys or fakes a package: a failing or interrupted build
// leaves dist/ as it was and no temporary file, concurrent builds end with a
// valid package or a clear "busy" error, special files give an error instead
// of a hang. A stand-in `npx` plays Vite.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "project/lock.hpp"
#include "support/plugin_project.hpp"
#include "support/process_watch.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

// Every file under `dir` with its bytes (symbolic links as "-> target").
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are paths relative to `dir`; a missing `dir` gives an empty map, so comparing against an
  // earlier snapshot also catches a dist/ that appeared or vanished.
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // is_symlink is tested before is_directory because is_directory follows links. A link to a
    // folder is therefore recorded by its target and not walked into.
    if (e.is_symlink()) {
      files[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      // The trailing "/" keeps an empty folder distinct from an empty file of the same name.
      files[rel + "/"] = "";
    } else {
      files[rel] = readText(e.path());
    }
  }
  return files;
}

// Names anywhere in the project (outside node_modules) that only a build in
// progress may leave: temporary files, the old dist/ kept aside, the lock.
std::vector<std::string> leftovers(const fs::path& project) {
  std::vector<std::string> found;
  // An explicit iterator is used because disable_recursion_pending must be called on the iterator
  // itself.
  for (auto it = fs::recursive_directory_iterator(project); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name == "node_modules") {
      // Skips the whole node_modules subtree, since dependencies may legitimately hold names like
      // these.
      it.disable_recursion_pending();
      continue;
    }
    // Matches at any depth. ".tmp" and ".contents" are substrings, so "x.tmpl" would also count.
    // "dist.old" matches the prefix rule while "dist" itself does not.
    if (name.find(".tmp") != std::string::npos || name.find(".contents") != std::string::npos ||
        name.starts_with("dist.") || name == "tavik.lock") {
      found.push_back(fs::relative(it->path(), project).string());
    }
  }
  return found;
}

// A package whose SIGNATURE verifies over contents.zip with PUBKEY, checked
// by Python's zipfile and the openssl program. Empty when valid.
std::string packageProblem(const fs::path& package) {
  TempDir out;
  // Checks that the outer archive holds exactly these three entries in this order, and checks
  // every CRC. It then extracts into `out` and requires the inner contents.zip to be intact and to
  // hold manifest.json. sys.exit with a string prints it to stderr and exits with status 1.
  static const char* const kExtract = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    if names != ["contents.zip", "PUBKEY", "SIGNATURE"]: sys.exit("entries: %r" % names)
    if z.testzip() is not None: sys.exit("bad CRC")
    z.extractall(sys.argv[2])
with zipfile.ZipFile(sys.argv[2] + "/contents.zip") as inner:
    if inner.testzip() is not None: sys.exit("bad inner CRC")
    if "manifest.json" not in inner.namelist(): sys.exit("no manifest.json")
)PY";
  auto r = runProgram("python3", {"-c", kExtract, package.string(), out.path.string()});
  if (r.status != 0) return "python: " + r.err;
  const std::string dir = out.path.string();
  // PUBKEY is stored as DER; `openssl pkey` rewrites it as PEM so that `dgst -verify` can read it.
  r = runProgram("openssl",
                 {"pkey", "-pubin", "-inform", "DER", "-in", dir + "/PUBKEY", "-out", dir + "/pub.pem"});
  if (r.status != 0) return "openssl pkey: " + r.err;
  // Exits 0 only when SIGNATURE matches the SHA-1 digest of contents.zip. The verdict text goes to
  // stdout, hence out and err together.
  r = runProgram("openssl", {"dgst", "-sha1", "-verify", dir + "/pub.pem", "-signature", dir + "/SIGNATURE",
                             dir + "/contents.zip"});
  if (r.status != 0) return "openssl dgst: " + r.out + r.err;
  // Callers compare the result with "", so any non-empty text is the reason the package is
  // rejected.
  return "";
}

// Each test gets a fresh project, a fake npx in tmp/bin logging to vite.log, and an isolated child
// environment. `earlier` is filled by buildEarlierPackage.
class BuildSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    project = makePluginProject(tmp.path / "p");
    // An ASSERT inside a helper only returns from that helper, so SetUp checks for a fatal failure
    // after each one before going on.
    ASSERT_FALSE(HasFatalFailure());
    writeFakeNpx(tmp.path / "bin");
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
  }
  // tavik runs to completion and returns status and output. launch starts the tool in the
  // background with a log file, for tests that signal it or need a timeout.
  RunResult tavik(const std::vector<std::string>& args) {
    return runTavik(args, runOptions(project.dir, env));
  }
  std::unique_ptr<Launched> launch(const std::vector<std::string>& args, const std::string& logName) {
    return std::make_unique<Launched>(TAVIK_BINARY, args, project.dir, tmp.path / logName, env.set,
                                      env.unset);
  }
  // A first, successful build that leaves an earlier package and the
  // user's own file in dist/.
  void buildEarlierPackage() {
    // The mark is set for this one build only and erased afterwards, so later builds in a test run
    // without it.
    env.set["FAKE_VITE_MARK"] = "earlier";
    auto r = tavik({"build", "--mode", "prod", "--skip-version"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    env.set.erase("FAKE_VITE_MARK");
    // Written after the build, so it is a file no build produced. Failed builds must keep it,
    // since it is part of `earlier`.
    tmp.write("p/dist/notes.txt", "kept by the user");
    earlier = snapshot(project.dir / "dist");
    // Callers check HasFatalFailure afterwards, because this ASSERT only leaves the helper.
    ASSERT_TRUE(earlier.count("Sample-prod-v1.0.0.zip")) << fs::path(project.dir / "dist");
  }

  TempDir tmp;
  TempDir runtime;
  PluginProject project;
  ChildEnvironment env;
  std::map<std::string, std::string> earlier;
};

TEST_F(BuildSafety, FailedBuildPutsTheEarlierPackagesBack) {
  buildEarlierPackage();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path prodKey = project.dir / ".tavik/keys/private.prod.ppk";
  // Kept so the missing-key case can put the key back with mode 0600.
  const std::string key = readText(prodKey);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> spoil;
    std::function<void()> mend;
    std::string error;
  };
  const Case cases[] = {
      {"Vite fails on the main entry",
       {"build", "--mode", "prod", "--skip-version"},
       [&] { env.set["FAKE_VITE_FAIL"] = "main"; },
       [&] { env.set.erase("FAKE_VITE_FAIL"); },
       "Error: Viteビルドエラー: exit status 1"},
      {"Vite fails on the config entry of a preview",
       {"build", "--mode", "pre", "--skip-version"},
       [&] { env.set["FAKE_VITE_FAIL"] = "config"; },
       [&] { env.set.erase("FAKE_VITE_FAIL"); },
       "Error: Viteビルドエラー: exit status 1"},
      {"broken settings file",
       {"build", "--mode", "prod", "--skip-version"},
       [&] {
         // The valid settings are set aside next to the file, then replaced by an unterminated
         // object; mend renames them back.
         tmp.write("p/.tavik/config.json.good", readText(project.dir / ".tavik/config.json"));
         tmp.write("p/.tavik/config.json", "{");
       },
       [&] { fs::rename(project.dir / ".tavik/config.json.good", project.dir / ".tavik/config.json"); },
       "Error: 設定読み込みエラー:"},
      {"production key missing",
       {"build", "--mode", "prod", "--skip-version"},
       [&] { fs::remove(prodKey); },
       [&] { ASSERT_TRUE(sys::writeFileAtomic(prodKey, key, 0600)); },
       "Error: 秘密鍵読み込みエラー:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    auto r = tavik(c.args);
    // Mending runs before the checks, so the next case starts from a working project even when
    // this one fails.
    c.mend();
    EXPECT_EQ(r.status, 1);
    // Only the prefix is fixed; details of the cause follow it.
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    // The whole of dist/, including the user's notes.txt, must be byte-identical to what the
    // successful build left.
    EXPECT_EQ(snapshot(project.dir / "dist"), earlier);
    EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});
  }

  // Without an earlier dist/, a failed build leaves none.
  fs::remove_all(project.dir / "dist");
  env.set["FAKE_VITE_FAIL"] = "config";
  EXPECT_EQ(tavik({"build", "--mode", "prod", "--skip-version"}).status, 1);
  env.set.erase("FAKE_VITE_FAIL");
  // Not even an empty dist/ may be created.
  EXPECT_FALSE(fs::exists(project.dir / "dist"));

  // A successful build replaces the earlier dist/ but for the packages of
  // the other key, which stay byte for byte with their records.
  buildEarlierPackage();
  ASSERT_FALSE(HasFatalFailure());
  auto r = tavik({"build", "--mode", "pre", "--skip-version"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto top = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(project.dir / "dist"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // notes.txt is gone here, so a successful build discards everything in dist/ except the other
  // key's packages and their records.
  EXPECT_EQ(top(), (std::vector<std::string>{"Sample-pre-v1.0.0.zip", "Sample-pre-v1.0.0.zip.inputs.json",
                                             "Sample-prod-v1.0.0.zip", "Sample-prod-v1.0.0.zip.inputs.json",
                                             "plugin"}));
  EXPECT_EQ(packageProblem(project.dir / "dist/Sample-pre-v1.0.0.zip"), "");
  EXPECT_EQ(readText(project.dir / "dist/Sample-prod-v1.0.0.zip"), earlier["Sample-prod-v1.0.0.zip"]);
  EXPECT_EQ(readText(project.dir / "dist/Sample-prod-v1.0.0.zip.inputs.json"),
            earlier["Sample-prod-v1.0.0.zip.inputs.json"]);
  // A build of the same key replaces its earlier package, whatever its name.
  const std::string manifest = readText(project.dir / ".tavik/manifest.json");
  // Bumping the version changes the package name. The old Sample-prod-v1.0.0 files must disappear,
  // not sit beside v1.1.0.
  nlohmann::json bumped = nlohmann::json::parse(manifest);
  bumped["version"] = "1.1.0";
  tmp.write("p/.tavik/manifest.json", bumped.dump());
  r = tavik({"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(top(), (std::vector<std::string>{"Sample-pre-v1.0.0.zip", "Sample-pre-v1.0.0.zip.inputs.json",
                                             "Sample-prod-v1.1.0.zip", "Sample-prod-v1.1.0.zip.inputs.json",
                                             "plugin"}));
  // Puts the original manifest bytes back.
  tmp.write("p/.tavik/manifest.json", manifest);
  EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});
}

TEST_F(BuildSafety, SigtermWhilePackagingKeepsTheEarlierPackage) {
  buildEarlierPackage();
  ASSERT_FALSE(HasFatalFailure());
  // Two copies of 48 MB of random bytes keep the packer busy for a while.
  env.set["FAKE_VITE_BYTES"] = std::to_string(48 << 20);
  auto tool = launch({"build", "--mode", "prod", "--skip-version"}, "build.log");
  // The licence is the last file written before packaging starts.
  tmp.write("p/LICENSE", "MIT");
  const fs::path lastBeforePackaging = project.dir / "dist/plugin/LICENSE";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(lastBeforePackaging) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // No signal is sent to a build that never reached packaging.
  ASSERT_TRUE(fs::exists(lastBeforePackaging)) << tool->log();
  ASSERT_EQ(::kill(tool->pid, SIGTERM), 0);
  auto status = tool->waitFor(30s);
  ASSERT_TRUE(status.has_value()) << tool->log();
  // The tool must end killed by SIGTERM itself, not by exiting with a status of its own.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status << tool->log();
  EXPECT_EQ(snapshot(project.dir / "dist"), earlier);
  EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});
}

TEST_F(BuildSafety, UnreadableSettingsPageFailsTheBuild) {
  buildEarlierPackage();
  ASSERT_FALSE(HasFatalFailure());
  // The original page is kept in `written` and restored at the end.
  const fs::path page = project.dir / "src/config/index.html";
  const std::string written = readText(page);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string cause;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(page.c_str(), 0644), 0); }, "not a regular file"},
      {"a folder", [&] { ASSERT_TRUE(sys::makeDirs(page / "inner")); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For the folder case, the page path is a directory holding "inner"; remove_all below clears
    // it.
    fs::remove(page);
    c.make();
    auto tool = launch({"build", "--mode", "prod", "--skip-version"}, "page.log");
    auto status = tool->waitFor(30s);
    // Cleared before the checks, so the next case and the builds after the loop never meet the
    // special file.
    fs::remove_all(page);
    ASSERT_TRUE(status.has_value()) << "no answer: " << tool->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << tool->log();
    // The full message is "read", the path, the system's reason, then a line feed.
    EXPECT_NE(tool->log().find("Error: config.html生成エラー: read " + page.string() + ": " + c.cause + "\n"),
              std::string::npos)
        << tool->log();
    EXPECT_EQ(snapshot(project.dir / "dist"), earlier);
    EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});
  }

  // Only a page that is not there at all takes the fixed fragment; one that
  // is there ships as written.
  auto r = tavik({"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readText(project.dir / "dist/plugin/html/config.html"), "<div id=\"config-root\"></div>\n");
  ASSERT_TRUE(sys::writeFileAtomic(page, "<p>設定</p>\n"));
  r = tavik({"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readText(project.dir / "dist/plugin/html/config.html"), "<p>設定</p>\n");
  ASSERT_TRUE(sys::writeFileAtomic(page, written));
}

TEST_F(BuildSafety, FileSizeLimitFailsTheBuildWithAClearError) {
  buildEarlierPackage();
  ASSERT_FALSE(HasFatalFailure());
  // Vite's outputs stay below the limit; the package, which holds both of
  // these random (incompressible) scripts, does not.
  constexpr int kLimit = 1 << 20;
  // Each script is 600 << 10 = 614400 bytes, below the limit. Together they make about 1228800
  // bytes, which the package cannot hold under 1048576.
  env.set["FAKE_VITE_BYTES"] = std::to_string(600 << 10);
  const fs::path ignored = tmp.path / "sigign.txt";
  // The Vite child writes its "SigIgn:" line (in the /proc status format) into this file.
  env.set["FAKE_VITE_SIGIGN"] = ignored.string();
  // prlimit sets RLIMIT_FSIZE for the tool and its children. A write past it raises SIGXFSZ, and
  // when that signal is ignored the write fails with EFBIG, "File too large".
  auto tool =
      std::make_unique<Launched>("prlimit",
                                 std::vector<std::string>{"--fsize=" + std::to_string(kLimit), TAVIK_BINARY,
                                                          "build", "--mode", "prod", "--skip-version"},
                                 project.dir, tmp.path / "fsize.log", env.set, env.unset);
  auto status = tool->waitFor(60s);
  ASSERT_TRUE(status.has_value()) << tool->log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << tool->log();
  EXPECT_NE(tool->log().find("Error: ZIP作成エラー: "), std::string::npos) << tool->log();
  EXPECT_NE(tool->log().find(": File too large\n"), std::string::npos) << tool->log();
  EXPECT_EQ(snapshot(project.dir / "dist"), earlier);
  EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});

  // The programs the tool starts get the limit's signal with its default
  // effect, as from any other parent.
  const std::string line = readText(ignored);
  ASSERT_TRUE(line.starts_with("SigIgn:\t")) << line;
  // substr(8) skips "SigIgn:\t" (seven characters plus the tab) and leaves the hex mask.
  const unsigned long long mask = std::stoull(line.substr(8), nullptr, 16);
  // Bit n-1 stands for signal n. Ignored dispositions survive exec, so the tool must not pass an
  // ignored SIGXFSZ on to its children.
  EXPECT_EQ(mask & (1ULL << (SIGXFSZ - 1)), 0u) << line;
}

TEST_F(BuildSafety, ConcurrentBuildsEndWithAValidPackageOrSayBusy) {
  // Set so the three launched builds overlap.
  env.set["FAKE_VITE_SLEEP"] = "1";
  std::vector<std::unique_ptr<Launched>> builds;
  for (int i = 0; i < 3; ++i) {
    builds.push_back(
        launch({"build", "--mode", "prod", "--skip-version"}, "build" + std::to_string(i) + ".log"));
  }
  int succeeded = 0;
  // At least one build must succeed. Any other must exit 1 with the busy message. More than one
  // may succeed when a build starts after another has ended.
  for (auto& b : builds) {
    auto status = b->waitFor(60s);
    ASSERT_TRUE(status.has_value()) << b->log();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    if (WEXITSTATUS(*status) == 0) {
      ++succeeded;
    } else {
      EXPECT_EQ(WEXITSTATUS(*status), 1);
      EXPECT_NE(b->log().find(std::string("Error: ") + project::kProjectBusyMessage + "\n"),
                std::string::npos)
          << b->log();
    }
  }
  EXPECT_GE(succeeded, 1);
  // Whichever builds won, the final package must verify.
  EXPECT_EQ(packageProblem(project.dir / "dist/Sample-prod-v1.0.0.zip"), "");
  EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});

  // Once the others have ended, the project is free again.
  env.set.erase("FAKE_VITE_SLEEP");
  // Succeeds only if no lock or other leftover from the concurrent builds blocks the project.
  auto r = tavik({"build", "--mode", "prod", "--skip-version"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(BuildSafety, SpecialFilesGiveAnErrorInsteadOfAHang) {
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args;
    int status;
    std::string error;  // found in the output; "" when the command succeeds
  };
  // The ASSERT only leaves the lambda. A failed mkfifo then surfaces as a wrong status or message
  // below.
  auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); };
  const std::vector<std::string> build{"build", "--mode", "prod", "--skip-version"};
  // Each case gives the file relative to the project, how to make it special, the command, the
  // expected exit status, and a message fragment.
  const Case cases[] = {
      {".tavik/config.json", fifo, build, 1, "Error: 設定読み込みエラー: read "},
      {".tavik/config.json",
       fifo,
       {"deploy", "--force"},
       1,
       "Error: 設定ファイル .tavik/config.json を読み込めません: read "},
      {".tavik/manifest.json", fifo, build, 1, "Error: manifest.json の読み込みに失敗しました: read "},
      {".tavik/managed/loader.meta.json", fifo, build, 1, "Error: loader.meta.json が見つかりません。"},
      {"LICENSE", fifo, build, 1, "Error: LICENSEファイルのコピーエラー: read "},
      {"LICENSE", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, build, 1,
       "Error: LICENSEファイルのコピーエラー: read "},
      {"LICENSE",
       [](const fs::path& p) {
         // An empty file grown with resize_file to 17 << 20 = 17825792 bytes, one MiB over the
         // 16777216-byte cap, without writing data.
         ASSERT_TRUE(sys::writeFileAtomic(p, ""));
         fs::resize_file(p, 17 << 20);
       },
       build, 1, "larger than 16777216 bytes"},
      // Nothing in a build needs package.json when the version stays.
      {"package.json", fifo, build, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + c.args[0]);
    // An existing file is moved aside to tmp/saved and restored after the run. Files such as
    // LICENSE may not exist beforehand.
    const fs::path target = project.dir / c.file;
    const fs::path saved = tmp.path / "saved";
    if (fs::exists(target)) fs::rename(target, saved);
    c.make(target);
    auto tool = launch(c.args, "special.log");
    // Far more than the tool needs; without the checks it would wait for ever.
    auto status = tool->waitFor(10s);
    // Cleanup happens before the checks, so a failed ASSERT still leaves the project as it was.
    fs::remove(target);
    if (fs::exists(saved)) fs::rename(saved, target);
    ASSERT_TRUE(status.has_value()) << "no answer: " << tool->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status << tool->log();
    if (!c.error.empty()) {
      EXPECT_NE(tool->log().find(c.error), std::string::npos) << tool->log();
      // Besides its own prefix, the message must name the cause: not a regular file, or over the
      // size cap.
      EXPECT_TRUE(tool->log().find("not a regular file") != std::string::npos ||
                  tool->log().find("larger than") != std::string::npos)
          << tool->log();
    }
  }
}

// The real Vite through npx: `npm exec`, a shell and node, in the tool's
// child group. SIGTERM to the tool alone ends all of them.
TEST(BuildInterrupted, SigtermToTheToolAloneDuringRealViteLeavesNoProcessBehind) {
  // No fixture here, so the real npx and Vite from the isolated environment are used.
  TempDir tmp;
  TempDir runtime;
  PluginProject project = makePluginProject(tmp.path / "p");
  // Called statically because there is no fixture object.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  tmp.write("p/dist/earlier.zip", "earlier package");
  const ChildEnvironment env = isolatedEnvironment(runtime.path);
  Launched tool(TAVIK_BINARY, {"build", "--mode", "prod", "--skip-version"}, project.dir,
                tmp.path / "build.log", env.set, env.unset);
  ASSERT_GT(tool.pid, 0);
  // Wait until Vite itself works on the project's configuration.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  bool viteRuns = false;
  // Stops once Vite is seen, at the deadline, or when the tool has already ended.
  while (!viteRuns && std::chrono::steady_clock::now() < deadline && !tool.waitFor(0ms)) {
    for (const auto& p : processesWorkingIn(project.dir)) {
      // A node process mentioning vite but not "npm exec" is Vite itself rather than the npm
      // wrapper.
      viteRuns = viteRuns || (p.find("node") != std::string::npos && p.find("vite") != std::string::npos &&
                              p.find("npm exec") == std::string::npos);
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(viteRuns) << tool.log();
  // The pause lets Vite settle into its work. The process list is kept only for the failure
  // message.
  std::this_thread::sleep_for(500ms);
  const std::vector<std::string> running = processesWorkingIn(project.dir);

  ASSERT_EQ(::kill(tool.pid, SIGTERM), 0);
  auto status = tool.waitFor(30s);
  ASSERT_TRUE(status.has_value()) << tool.log();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status << tool.log();
  // Whatever ran for the build has ended (reaped, not left as a zombie or an orphan).
  std::vector<std::string> remaining;
  // Polls for up to 100 × 50 ms = 5 s until no process works in the project.
  for (int i = 0; i < 100; ++i) {
    remaining = processesWorkingIn(project.dir);
    if (remaining.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(remaining, std::vector<std::string>{}) << "running before the signal:\n"
                                                   << ::testing::PrintToString(running);
  EXPECT_EQ(readText(project.dir / "dist/earlier.zip"), "earlier package");
  EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});
}

// The real Vite: the main entry does not compile while the config run,
// held up by a plug-in of the project's configuration, still works beside
// it. The build reports what the main run prints by itself, and nothing of
// either run is left running.
TEST(BuildWithFailingMainRun, RealViteReportsTheMainRunAndLeavesNoProcessBehind) {
  TempDir tmp;
  TempDir runtime;
  PluginProject project = makePluginProject(tmp.path / "p");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const fs::path config = project.dir / ".tavik/vite.config.ts";
  // Replaces the first occurrence only. A missing anchor fails at once instead of silently leaving
  // the file unchanged.
  auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readText(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file << " lacks " << from;
    ASSERT_TRUE(sys::writeFileAtomic(file, text.replace(at, from.size(), to)));
  };
  // Only in the config run, buildStart waits 600000 ms (ten minutes), so that run is still busy
  // when the main run fails.
  edit(config, "tavikMiddleware()],",
       "tavikMiddleware(), process.env.VITE_BUILD_ENTRY === 'config' && "
       "{ name: 'slow-config', buildStart: () => new Promise((done) => setTimeout(done, 600000)) }],");
  // Dropping the closing parenthesis makes the main entry fail to compile.
  edit(project.dir / "src/main/main.tsx", "createRoot(container)", "createRoot(container");
  const ChildEnvironment env = isolatedEnvironment(runtime.path);
  // Vite's report of a failure names its duration.
  auto steady = [](const std::string& text) {
    // Turns "Build failed in 1.2s" or "in 850ms" into a fixed text, so two runs compare equal.
    return std::regex_replace(text, std::regex("Build failed in [0-9.]+m?s"), "Build failed in (time)");
  };
  RunOptions alone = runOptions(project.dir, env);
  alone.env["VITE_BUILD_ENTRY"] = "main";
  // The main run alone, with stderr merged into stdout; sh passes the config path to the command
  // as $0.
  auto bare = runProgram("sh", {"-c", "npx vite build --config \"$0\" 2>&1", config.string()}, alone);
  ASSERT_EQ(bare.status, 1) << bare.out;
  // Written after the lone run, so it is the only thing the build may leave in dist/.
  tmp.write("p/dist/earlier.zip", "earlier package");

  Launched tool(TAVIK_BINARY, {"build", "--mode", "prod", "--skip-version"}, project.dir,
                tmp.path / "build.log", env.set, env.unset);
  ASSERT_GT(tool.pid, 0);
  bool configRunSeen = false;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // The loop does not stop when the config run is seen: the build must end on its own, despite the
  // ten-minute plug-in.
  while (std::chrono::steady_clock::now() < deadline && !tool.waitFor(0ms)) {
    for (const auto& p : processesWorkingIn(project.dir)) {
      configRunSeen =
          configRunSeen || (p.find("node") != std::string::npos && p.find("--outDir") != std::string::npos &&
                            p.find("npm exec") == std::string::npos);
    }
    std::this_thread::sleep_for(20ms);
  }
  // No status here means the build was still running at the deadline.
  auto status = tool.waitFor(0ms);
  ASSERT_TRUE(status.has_value()) << "the build did not end: " << tool.log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << tool.log();
  EXPECT_TRUE(configRunSeen) << tool.log();
  // The error line must be followed directly by exactly what the main run prints alone, then
  // "Usage:", so nothing from the config run is mixed in.
  EXPECT_NE(
      steady(tool.log()).find("Error: Viteビルドエラー: exit status 1\n" + steady(bare.out) + "\nUsage:"),
      std::string::npos)
      << tool.log() << "\n--- alone:\n"
      << bare.out;
  std::vector<std::string> remaining;
  for (int i = 0; i < 100; ++i) {
    remaining = processesWorkingIn(project.dir);
    if (remaining.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(remaining, std::vector<std::string>{});
  // Only the earlier file remains; neither run left output in dist/.
  EXPECT_EQ(snapshot(project.dir / "dist"),
            (std::map<std::string, std::string>{{"earlier.zip", "earlier package"}}));
  EXPECT_EQ(leftovers(project.dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavik::test
