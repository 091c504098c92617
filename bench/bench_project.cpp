// Lays out a React/TypeScript plug-in project as `tavik init` leaves it
// (without installing its packages) for the build benchmark:
//   bench_project DIR
#include <cstdio>
#include <filesystem>

#include "build_info.hpp"
#include "config/config.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "sys/files.hpp"

using namespace tavik;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_project DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
  project::InitAnswers a;
  a.ProjectName = "bench-plugin";
  a.PluginNameJa = "ベンチ";
  a.PluginNameEn = "Bench";
  a.Framework = project::Framework::kReact;
  a.Language = project::Language::kTypeScript;
  a.PackageManager = project::PackageManager::kNpm;
  a.TargetDesktop = true;
  a.TargetMobile = true;

  config::Config c;
  c.SchemaVersion = config::kCurrentSchemaVersion;
  c.Dev.Origin = generator::kDevOrigin;
  c.Dev.Entry.Main = generator::GetEntryPath(a.Framework, a.Language, "main");
  c.Dev.Entry.Config = generator::GetEntryPath(a.Framework, a.Language, "config");
  c.Targets = {true, true};
  c.PackageManager = "npm";

  sys::Status s = sys::makeDirs(dir);
  if (s) s = generator::GenerateProject(dir, a);
  if (s) s = generator::GenerateViteConfig(dir, a.Framework, a.Language);
  if (s) s = generator::GenerateKeys(dir);
  if (s) {
    s = generator::GenerateLoader(
        dir, a, kVersion, [](const std::filesystem::path& p) { return generator::LoadPrivateKey(p); },
        [](const generator::PrivateKey& k) { return generator::GeneratePluginID(k); });
  }
  // No passwords, so no credential store is involved.
  if (s) s = sys::writeFileAtomic(dir / ".tavik" / "config.json", config::EncodeConfig(c));
  if (!s) {
    std::fprintf(stderr, "bench_project: %s\n", s.error().text().c_str());
    return 1;
  }
  return 0;
}
