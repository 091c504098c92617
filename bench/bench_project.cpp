// Lays out a React/TypeScript plug-in project as `tavik init` leaves it
// (without installing its packages) for the build benchmark:
//   bench_project DIR
#include <cstdio>
#include <filesystem>

#include "build_info.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "settings/config.hpp"
#include "sys/files/files.hpp"

using namespace tavik;

// Exit code 2 on a usage error and 1 on a failed step, matching the other bench tools.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_project DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
  // The answers `tavik init` would ask for, fixed: a React/TypeScript project using npm and
  // targeting both desktop and mobile.
  project::InitAnswers a;
  a.projectName = "bench-plugin";
  a.pluginNameJa = "ベンチ";
  a.pluginNameEn = "Bench";
  a.framework = project::Framework::kReact;
  a.language = project::Language::kTypeScript;
  a.packageManager = project::PackageManager::kNpm;
  a.targetDesktop = true;
  a.targetMobile = true;

  // The saved config matches those answers: the entry paths come from the same framework and
  // language, and both targets are on.
  settings::Config c;
  c.schemaVersion = settings::kCurrentSchemaVersion;
  c.dev.origin = generator::kDevOrigin;
  c.dev.entry.main = generator::getEntryPath(a.framework, a.language, "main");
  c.dev.entry.config = generator::getEntryPath(a.framework, a.language, "config");
  c.targets = {true, true};
  c.packageManager = "npm";

  // Each step runs only if every earlier one succeeded, so s ends up holding the first failure.
  // The keys are generated before the loader, which is given functions to load a private key from
  // a path and derive a plug-in id from it.
  sys::Status s = sys::makeDirs(dir);
  if (s) s = generator::generateProject(dir, a);
  if (s) s = generator::generateViteConfig(dir, a.framework, a.language);
  if (s) s = generator::generateKeys(dir);
  if (s) {
    s = generator::generateLoader(
        dir, a, kVersion, [](const std::filesystem::path& p) { return generator::loadPrivateKey(p); },
        [](const generator::PrivateKey& k) { return generator::generatePluginId(k); });
  }
  // No passwords, so no credential store is involved.
  if (s) s = sys::writeFileAtomic(dir / ".tavik" / "config.json", settings::encodeConfig(c));
  // Reports the first failing step's error text.
  if (!s) {
    std::fprintf(stderr, "bench_project: %s\n", s.error().text().c_str());
    return 1;
  }
  return 0;
}
