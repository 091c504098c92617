#include "support/plugin_project.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "build_info.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/loader_meta.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "nimbase/client.hpp"
#include "support/generated_project.hpp"
#include "support/project_values.hpp"
#include "support/scoped_env.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {

using json = nlohmann::json;

namespace {

// The entry of `kind` (main or config) as the scaffold in `dir` has it.
std::string entryOf(const fs::path& dir, const std::string& kind) {
  // Extensions are tried in this order, so a scaffold with both main.tsx and main.ts yields the
  // .tsx one.
  for (const char* extension : {".tsx", ".jsx", ".ts", ".js"}) {
    const std::string entry = "/src/" + kind + "/main" + extension;
    // The leading slash is dropped before joining, since appending an absolute path to dir would
    // replace dir.
    if (fs::exists(dir / entry.substr(1))) return entry;
  }
  // This failure is non-fatal; the empty entry is still written to the settings.
  ADD_FAILURE() << "no " << kind << " entry in " << dir;
  return "";
}

}  // namespace

void writeProjectConfig(const fs::path& dir, const PluginProjectOptions& options) {
  writeSettings(dir, {.devDomain = "",
                      .devUsername = "",
                      .prod = options.prod,
                      .mainEntry = entryOf(dir, "main"),
                      .configEntry = entryOf(dir, "config"),
                      .desktop = options.desktop,
                      .mobile = options.mobile});
}

PluginProject makePluginProject(const fs::path& dir, const PluginProjectOptions& options) {
  // The IDs stay empty unless the loader metadata is read back; a failed copy returns at once with
  // them empty.
  PluginProject project{dir, "", ""};
  auto copied = copyInstalledProject(options.framework, options.language, dir);
  EXPECT_TRUE(copied) << (copied ? "" : copied.error().text());
  if (!copied) return project;
  auto answers = sampleAnswers(options.framework, options.language);
  answers.targetDesktop = options.desktop;
  answers.targetMobile = options.mobile;
  auto vite = generator::generateViteConfig(dir, answers.framework, answers.language);
  auto keys = generator::generateKeys(dir);
  // The loader gets callbacks that read a private key and derive a plug-in ID from it, so the keys
  // are generated before it.
  auto loader = generator::generateLoader(
      dir, answers, kVersion, [](const fs::path& p) { return generator::loadPrivateKey(p); },
      [](const generator::PrivateKey& k) { return generator::generatePluginId(k); });
  EXPECT_TRUE(vite && keys && loader);
  writeProjectConfig(dir, options);
  auto meta = generator::loadLoaderMeta(dir);
  EXPECT_TRUE(meta);
  if (meta) {
    project.devId = meta->pluginIds.dev;
    project.prodId = meta->pluginIds.prod;
  }
  return project;
}

nlohmann::json installPackage(const Standin& standin, const fs::path& package) {
  ScopedEnv trust("SSL_CERT_FILE", standin.caFile.string());
  auto client = nimbase::newClient(standin.domain(), "a", "b");
  auto key = nimbase::uploadFile(client, package);
  EXPECT_TRUE(key) << (key ? "" : key.error().text());
  if (!key) return nullptr;
  auto imported = nimbase::importPlugin(client, *key);
  EXPECT_TRUE(imported) << package << ": " << (imported ? "" : imported.error().text());
  if (!imported) return nullptr;
  const json listed = standin.getJson("/standin/plugins.json");
  for (const auto& p : listed["plugins"]) {
    // The listing is matched on the ID the import returned; a missing entry is a test failure and
    // gives null.
    if (p["pluginId"] == imported->id) return p;
  }
  ADD_FAILURE() << "not listed: " << imported->id;
  return nullptr;
}

}  // namespace tavik::test
