#include "plugin/builder.hpp"

#include "config/project_tree.hpp"
#include "sys/process.hpp"

namespace tavik::plugin {
namespace {

sys::Status runSingleViteBuild(const fs::path& projectDir, const BuildOptions& options,
                               const std::string& entry) {
  sys::Command cmd;
  cmd.program = "npx";
  cmd.args = {"vite", "build", "--config", (projectDir / config::kViteConfigFile).string()};
  if (!options.minify) {
    cmd.args.push_back("--minify");
    cmd.args.push_back("false");
  }
  cmd.dir = projectDir.string();
  cmd.env = {{"VITE_BUILD_ENTRY", entry}};
  cmd.output = sys::Output::kCombined;
  auto ran = sys::run(cmd);
  if (!ran) return sys::fail(ran.error().error.text() + "\n" + ran.error().output.out);
  return {};
}

}  // namespace

sys::Status runViteBuild(const fs::path& projectDir, const BuildOptions& options) {
  if (auto main = runSingleViteBuild(projectDir, options, "main"); !main) return main;
  return runSingleViteBuild(projectDir, options, "config");
}

}  // namespace tavik::plugin
