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
#include "sys/files.hpp"

namespace tavik::test {

using json = nlohmann::json;

void writeProjectConfig(const fs::path& dir, const PluginProjectOptions& options) {
  settings::Config settings;
  settings.schemaVersion = settings::kCurrentSchemaVersion;
  settings.dev.origin = generator::kDevOrigin;
  const auto framework = test::framework(options.framework);
  const auto language = test::language(options.language);
  settings.dev.entry.main = generator::getEntryPath(framework, language, "main");
  settings.dev.entry.config = generator::getEntryPath(framework, language, "config");
  settings.targets = project::Targets{options.desktop, options.mobile};
  settings.packageManager = "npm";
  settings.nimbase.prod = options.prod;
  auto document = nlohmann::ordered_json::parse(settings::encodeConfig(settings));
  auto& prod = document["nimbase"]["prod"];
  for (size_t i = 0; i < options.prod.size(); ++i) {
    if (!options.prod[i].auth.password.empty()) prod[i]["auth"]["password"] = options.prod[i].auth.password;
  }
  ASSERT_TRUE(sys::writeFileAtomic(dir / ".tavik" / "config.json", document.dump(2)));
}

PluginProject makePluginProject(const fs::path& dir, const PluginProjectOptions& options) {
  PluginProject project{dir, "", ""};
  auto copied = copyInstalledProject(options.framework, options.language, dir);
  EXPECT_TRUE(copied) << (copied ? "" : copied.error().text());
  if (!copied) return project;
  auto answers = sampleAnswers(options.framework, options.language);
  answers.targetDesktop = options.desktop;
  answers.targetMobile = options.mobile;
  auto vite = generator::generateViteConfig(dir, answers.framework, answers.language);
  auto keys = generator::generateKeys(dir);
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
    if (p["pluginId"] == imported->id) return p;
  }
  ADD_FAILURE() << "not listed: " << imported->id;
  return nullptr;
}

void writeFakeNpx(const fs::path& binDir) {
  // Only shell built-ins unless a test asks for more: quick even on a busy
  // machine, so the main run has ended before the config run could start
  // beside it.
  static constexpr const char* kScript = R"SH(#!/bin/sh
await="$FAKE_VITE_AWAIT_CONFIG"
ended="$FAKE_VITE_LOG.config-ended"
if [ "$VITE_BUILD_ENTRY" = config ]; then
  if [ -n "$FAKE_VITE_CONFIG_SLEEP" ]; then echo $$ > "$FAKE_VITE_LOG.config-pid"; fi
  if [ -n "$await" ]; then trap ': > "$ended"' EXIT; fi
elif [ -n "$await" ]; then
  rm -f "$ended"
fi
echo "$VITE_BUILD_ENTRY $*" >> "$FAKE_VITE_LOG"
out=dist
while [ $# -gt 0 ]; do
  if [ -n "$FAKE_VITE_UNKNOWN_OPTION" ] && [ "$1" = "$FAKE_VITE_UNKNOWN_OPTION" ]; then
    echo "CACError: Unknown option \`$1\`"
    exit 1
  fi
  if [ "$1" = "--outDir" ]; then out="$2"; shift; fi
  shift
done
if [ "$VITE_BUILD_ENTRY" = main ] && [ -n "$await" ]; then
  tries=0
  until grep -q "^config " "$FAKE_VITE_LOG"; do
    tries=$((tries + 1))
    if [ $tries -gt $((await * 20)) ]; then
      echo "fake vite: no config run beside the main run"
      exit 1
    fi
    sleep 0.05
  done
fi
if [ "$FAKE_VITE_FAIL" = "$VITE_BUILD_ENTRY" ]; then
  echo "fake vite: cannot build $VITE_BUILD_ENTRY"
  echo "fake vite: details on stderr" >&2
  exit 1
fi
if [ "$VITE_BUILD_ENTRY" = config ] && [ -n "$FAKE_VITE_CONFIG_SLEEP" ]; then
  exec sleep "$FAKE_VITE_CONFIG_SLEEP"
fi
if [ "$VITE_BUILD_ENTRY" = main ] && [ -n "$await" ]; then
  # The worst moment for a config run beside: once it has written everything.
  tries=0
  until [ -e "$ended" ] || [ $tries -gt $((await * 20)) ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
  # Then the folder is emptied, as Vite does for the main entry.
  rm -rf "$out"
fi
[ -d "$out" ] || mkdir -p "$out"
if [ -n "$FAKE_VITE_PUBLIC" ]; then cp -R "$FAKE_VITE_PUBLIC/." "$out/"; fi
echo "console.log('$VITE_BUILD_ENTRY');" > "$out/$VITE_BUILD_ENTRY.js"
if [ -n "$FAKE_VITE_CSS" ]; then echo "body{}" > "$out/$VITE_BUILD_ENTRY.css"; fi
exit 0
)SH";
  ASSERT_TRUE(sys::makeDirs(binDir));
  ASSERT_TRUE(sys::writeFileAtomic(binDir / "npx", kScript, 0755));
}

void useFakeNpx(ChildEnvironment& env, const fs::path& binDir, const fs::path& log) {
  const char* path = std::getenv("PATH");
  env.set["PATH"] = binDir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env.set["FAKE_VITE_LOG"] = log.string();
}

}  // namespace tavik::test
