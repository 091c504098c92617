/*
 * Builds the development loader plug-in folder and a variant of it for hot module replacement.
 * writeLoader writes the manifest, one loader script per chosen target, the settings page and the
 * icon, removes stale scripts, and writes loader.meta.json last. writeHmrLoader reads that
 * metadata back and rebuilds the hot-replacement folder from a copy of the loader folder, with its
 * loader scripts swapped out. writeLoader must therefore run first. Scripts are rendered from
 * templates with the development origin quoted as a JSON string.
 */
#include "generator/loader.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "formats/json_writer.hpp"
#include "generator/icon.hpp"
#include "generator/project.hpp"
#include "generator/starters.hpp"
#include "generator/template.hpp"
#include "project/paths.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::generator {

namespace {

namespace fs = std::filesystem;

// An empty localized plug-in name falls back to the project name.
std::string orProjectName(const std::string& name, const project::InitAnswers& answers) {
  return name.empty() ? answers.projectName : name;
}

}  // namespace

sys::Result<std::string> loaderScript(std::string_view entry) {
  // The origin is JSON-quoted but the entry is inserted as it is, so only plain names such as
  // "main" and "config" belong here.
  return render("loader.js", {{"origin", formats::jsonQuote(kDevOrigin)}, {"entry", entry}});
}

sys::Result<std::string> hmrLoaderScript(std::string_view entryPath, bool reactRefresh) {
  // Unlike in loaderScript, the entry path is JSON-quoted here.
  return render("loader-hmr.js", {{"origin", formats::jsonQuote(kDevOrigin)},
                                  {"entry", formats::jsonQuote(entryPath)},
                                  {"reactRefresh", reactRefresh ? "true" : "false"}});
}

sys::Result<fs::path> writeHmrLoader(const fs::path& projectDir) {
  TAVIK_TRY_ASSIGN(const LoaderMeta meta, loadLoaderMeta(projectDir));
  // These parses may fail; that matters only when the metadata has no entries.
  const auto framework = project::parseFramework(meta.project.framework);
  const auto language = project::parseLanguage(meta.project.language);
  // A loader.meta.json without entries names them by its framework.
  auto entryOf = [&](const std::string& entry, std::string_view kind) -> sys::Result<std::string> {
    if (!entry.empty()) return entry;
    if (!framework || !language) return sys::fail("loader.meta.json にエントリーがありません");
    return getEntryPath(*framework, *language, kind);
  };
  TAVIK_TRY_ASSIGN(const std::string mainEntry, entryOf(meta.entries.main, "main"));
  TAVIK_TRY_ASSIGN(const std::string configEntry, entryOf(meta.entries.config, "config"));
  // The comparison with an optional is false when the framework did not parse.
  const bool reactRefresh = framework == project::Framework::kReact;
  TAVIK_TRY_ASSIGN(const std::string mainLoader, hmrLoaderScript(mainEntry, reactRefresh));
  TAVIK_TRY_ASSIGN(const std::string configLoader, hmrLoaderScript(configEntry, reactRefresh));

  const fs::path source = projectDir / project::kDevPluginDir;
  const fs::path target = projectDir / project::kDevPluginHmrDir;
  // The names come from the source folder, which removing the target does not touch.
  TAVIK_TRY_ASSIGN(const auto names, sys::listDir(source));
  std::error_code ec;
  // remove_all of a missing folder is not an error. The target is rebuilt from nothing, so files
  // that are gone from the source do not linger.
  fs::remove_all(target, ec);
  if (ec) return sys::fail(sys::errnoError("remove " + sys::utf8Of(target), ec.value()));
  TAVIK_TRY(sys::makeDirs(target));
  for (const std::string& name : names) {
    std::string text;
    // These three names all get the main loader, config-loader.js gets the config loader, and
    // every other file is copied verbatim.
    if (name == "desktop.js" || name == "mobile.js" || name == "main-loader.js") {
      text = mainLoader;
    } else if (name == "config-loader.js") {
      text = configLoader;
    } else {
      TAVIK_TRY_ASSIGN(text, sys::readFile(source / name));
    }
    TAVIK_TRY(sys::writeFileAtomic(target / name, text));
  }
  return target;
}

std::string loaderManifestText(const project::InitAnswers& answers) {
  nlohmann::json manifest;
  manifest["config"] = {{"html", "config.html"}, {"js", nlohmann::json::array({"config-loader.js"})}};
  manifest["description"] = {{"en", "tavik development loader plugin"},
                             {"ja", "tavik開発用ローダープラグイン"}};
  if (answers.targetDesktop) {
    manifest["desktop"] = {{"js", nlohmann::json::array({"desktop.js"})}};
  }
  manifest["icon"] = "icon.png";
  manifest["manifest_version"] = 1;
  if (answers.targetMobile) {
    manifest["mobile"] = {{"js", nlohmann::json::array({"mobile.js"})}};
  }
  // For example, an empty English name with project "demo" gives "[DEV] demo".
  manifest["name"] = {{"en", "[DEV] " + orProjectName(answers.pluginNameEn, answers)},
                      {"ja", "[DEV] " + orProjectName(answers.pluginNameJa, answers)}};
  manifest["type"] = "APP";
  manifest["version"] = 1;
  return formats::writeJson(manifest);
}

sys::Status writeLoader(const fs::path& projectDir, const project::InitAnswers& answers,
                        std::string_view tavikVersion, const PluginIds& ids) {
  const auto loaderDir = projectDir / project::kDevPluginDir;
  if (auto made = sys::makeDirs(loaderDir); !made) return made;

  if (auto s = sys::writeFileAtomic(loaderDir / "manifest.json", loaderManifestText(answers)); !s) return s;

  TAVIK_TRY_ASSIGN(const std::string mainLoader, loaderScript("main"));
  if (answers.targetDesktop) {
    // With both targets chosen, main-loader.js is written twice with the same content.
    if (auto s = sys::writeFileAtomic(loaderDir / "main-loader.js", mainLoader); !s) return s;
    if (auto s = sys::writeFileAtomic(loaderDir / "desktop.js", mainLoader); !s) return s;
  }
  if (answers.targetMobile) {
    if (auto s = sys::writeFileAtomic(loaderDir / "main-loader.js", mainLoader); !s) return s;
    if (auto s = sys::writeFileAtomic(loaderDir / "mobile.js", mainLoader); !s) return s;
  }
  // Every file of the folder is packaged: scripts of targets chosen by an
  // earlier run must go.
  const std::pair<bool, const char*> stale[] = {
      {!answers.targetDesktop, "desktop.js"},
      {!answers.targetMobile, "mobile.js"},
      {!answers.targetDesktop && !answers.targetMobile, "main-loader.js"},
  };
  // Desktop only, for example, removes mobile.js but keeps main-loader.js. fs::remove sets no
  // error for a missing file, so an absent stale file passes.
  for (const auto& [unused, name] : stale) {
    if (!unused) continue;
    std::error_code ec;
    fs::remove(loaderDir / name, ec);
    if (ec) return sys::fail(sys::errnoError("remove " + sys::utf8Of(loaderDir / name), ec.value()));
  }
  TAVIK_TRY_ASSIGN(const std::string configLoader, loaderScript("config"));
  if (auto s = sys::writeFileAtomic(loaderDir / "config-loader.js", configLoader); !s) return s;

  // Without src/config/index.html the settings page is the starter's.
  auto configHtml = sys::readFile(projectDir / project::kConfigPageFile);
  // Any read failure, not only absence, falls back to the starter template.
  if (!configHtml) configHtml = render(kConfigPageTemplate);
  // The error reported here is the template's, since the read error was replaced.
  if (!configHtml) return sys::fail(configHtml.error());
  const std::string& html = *configHtml;
  if (auto s = sys::writeFileAtomic(loaderDir / "config.html", html); !s) return s;

  const auto projectIcon = projectDir / project::kIconFile;
  // An icon already in the project is kept and copied; one is generated only when it is missing.
  if (!sys::exists(projectIcon)) {
    if (auto s = generateIcon(projectDir); !s) return sys::wrap("アイコン生成に失敗", s.error());
  }
  auto icon = sys::readFile(projectIcon);
  if (!icon) return sys::fail(icon.error());
  if (auto s = sys::writeFileAtomic(loaderDir / "icon.png", *icon); !s) return s;

  // The metadata is written last, after every file of the folder.
  LoaderMeta meta;
  meta.schemaVersion = 1;
  meta.tavikVersion = std::string(tavikVersion);
  meta.generatedAt = formatRfc3339Local(std::chrono::system_clock::now());
  meta.dev.origin = kDevOrigin;
  meta.project = {answers.projectName, std::string(project::name(answers.framework)),
                  std::string(project::name(answers.language))};
  meta.targets = {answers.targetDesktop, answers.targetMobile};
  meta.entries = {getEntryPath(answers.framework, answers.language, "main"),
                  getEntryPath(answers.framework, answers.language, "config")};
  meta.nimbase.domain = answers.domain;
  meta.pluginIds = {ids.dev, ids.prod};
  // The second field, the loader zip's SHA-256, is left empty here.
  meta.files = {std::string(project::kDevPluginZip), "",
                std::string(project::kDevKeyFile),   std::string(project::kProdKeyFile),
                std::string(project::kCertKeyFile),  std::string(project::kCertFile)};
  return sys::writeFileAtomic(projectDir / project::kLoaderMetaFile, marshalLoaderMeta(meta));
}

}  // namespace tavik::generator
