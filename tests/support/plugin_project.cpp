#include "support/plugin_project.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "build_info.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/loader_meta.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "support/generated_project.hpp"
#include "sys/files.hpp"

namespace tavik::test {

void writeProjectConfig(const fs::path& dir, const PluginProjectOptions& options) {
  config::Config settings;
  settings.SchemaVersion = config::kCurrentSchemaVersion;
  settings.Dev.Origin = generator::kDevOrigin;
  settings.Dev.Entry.Main = generator::GetEntryPath(options.framework, options.language, "main");
  settings.Dev.Entry.Config = generator::GetEntryPath(options.framework, options.language, "config");
  settings.Targets = config::TargetsConfig{options.desktop, options.mobile};
  settings.PackageManager = "npm";
  settings.Nimbase.Prod = options.prod;
  auto document = nlohmann::ordered_json::parse(config::EncodeConfig(settings));
  auto& prod = document["nimbase"]["prod"];
  for (size_t i = 0; i < options.prod.size(); ++i) {
    if (!options.prod[i].Auth.Password.empty()) prod[i]["auth"]["password"] = options.prod[i].Auth.Password;
  }
  ASSERT_TRUE(sys::writeFileAtomic(dir / ".tavik" / "config.json", document.dump(2)));
}

PluginProject makePluginProject(const fs::path& dir, const PluginProjectOptions& options) {
  PluginProject project{dir, "", ""};
  auto copied = copyInstalledProject(options.framework, options.language, dir);
  EXPECT_TRUE(copied) << (copied ? "" : copied.error().text());
  if (!copied) return project;
  generator::InitAnswers answers = sampleAnswers(options.framework, options.language);
  answers.TargetDesktop = options.desktop;
  answers.TargetMobile = options.mobile;
  auto vite = generator::GenerateViteConfig(dir, options.framework, options.language);
  auto keys = generator::GenerateKeys(dir);
  auto loader = generator::GenerateLoader(
      dir, answers, kVersion, [](const fs::path& p) { return generator::LoadPrivateKey(p); },
      [](const generator::PrivateKey& k) { return generator::GeneratePluginID(k); });
  EXPECT_TRUE(vite && keys && loader);
  writeProjectConfig(dir, options);
  auto meta = generator::LoadLoaderMeta(dir);
  EXPECT_TRUE(meta);
  if (meta) {
    project.devId = meta->PluginIDs.Dev;
    project.prodId = meta->PluginIDs.Prod;
  }
  return project;
}

ChildEnvironment tavikEnvironment(const fs::path& runtimeDir, const fs::path& caFile) {
  ChildEnvironment env;
  for (const auto& [k, v] : npmEnvironment()) env.set[k] = v;
  env.set["XDG_RUNTIME_DIR"] = runtimeDir.string();
  if (!caFile.empty()) env.set["SSL_CERT_FILE"] = caFile.string();
  env.unset = {"DBUS_SESSION_BUS_ADDRESS", "TAVIK_USERNAME", "TAVIK_PASSWORD", "NO_COLOR",
               "TAVIK_DEFAULT_DOMAIN_SUFFIX", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  return env;
}

RunOptions runOptions(const fs::path& projectDir, const ChildEnvironment& env) {
  RunOptions o;
  o.dir = projectDir;
  o.env = env.set;
  o.unsetEnv = env.unset;
  return o;
}

}  // namespace tavik::test
