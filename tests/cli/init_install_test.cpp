// `tavik init` with every answer given and the packages installed by the
// real npm (shared npm cache of the build folder); the new project then
// builds through its generated Vite configuration with no further step.

#include <gtest/gtest.h>

#include "support/init_fixture.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

TEST(InitInstall, AllFlagsInAnEmptyFolderInstallWithNpmAndBuildWithVite) {
  InitFixture fx;
  fx.project.write(".env", "TAVIK_USERNAME=env-user\nTAVIK_PASSWORD=env-secret\n");
  RunOptions opts = runOptions(fx.project.path, fx.env(false));

  auto r = runTavik({"init",     "sample-plugin",    "--no-create-dir", "--name-ja",
                     "サンプル", "--name-en",        "Sample",          "--description-ja",
                     "説明",     "--description-en", "About",           "--framework",
                     "react",    "--language",       "typescript",      "--package-manager",
                     "npm",      "--desktop",        "--domain",        "acme"},
                    opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(std::string(kNewProjectSteps) + "\n\n✓ プロジェクトが作成されました!"),
            std::string::npos)
      << r.out;
  const fs::path root = fx.project.path;
  EXPECT_TRUE(fs::is_directory(root / "node_modules/vite"));
  EXPECT_TRUE(fs::is_regular_file(root / "package-lock.json"));
  auto config = readText(root / ".tavik/config.json");
  EXPECT_NE(config.find("\"domain\": \"acme.nimbase.example\""), std::string::npos) << config;
  EXPECT_NE(config.find("\"username\": \"env-user\""), std::string::npos) << config;
  EXPECT_EQ(fileHolding(root, "env-secret"), ".env");

  RunOptions build = opts;
  build.env["VITE_BUILD_ENTRY"] = "main";
  auto built = runProgram("npx", {"vite", "build", "--config", ".tavik/vite.config.ts"}, build);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  bool script = false;
  for (const auto& f : treeOf(root / "dist")) script = script || f.ends_with(".js");
  EXPECT_TRUE(script) << built.out;
}

}  // namespace
}  // namespace tavik::test
