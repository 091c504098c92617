/*
 * Lays out dist/plugin from the Vite outputs left loose in dist/. It creates the js, css and html
 * folders, copies the main and config bundles under their per-screen names, writes the settings
 * page and copies a licence. Every file is written whole, atomically, with mode 0644.
 * organizeDistFiles needs the Vite outputs already in dist/, and cleanupTempFiles removes them
 * afterwards.
 */
#include "plugin/builder.hpp"

#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {

// The whole source is read into memory first, so a file above maxBytes fails before anything is
// written at `to`.
sys::Status copyBuildFile(const fs::path& from, const fs::path& to, uint64_t maxBytes) {
  TAVIK_TRY_ASSIGN(auto data, sys::readFile(from, maxBytes));
  return sys::writeFileAtomic(to, data, 0644);
}

sys::Status organizeDistFiles(const fs::path& projectDir, const project::Targets& targets) {
  const fs::path dist = projectDir / project::kDistDir;
  const fs::path pluginDir = projectDir / project::kDistPluginDir;
  for (const char* sub : {"js", "css", "html"}) {
    TAVIK_TRY(sys::makeDirs(pluginDir / sub));
  }
  struct Copy {
    const char* from;
    const char* to;
    bool wanted;
  };
  // main.js and main.css each feed both screens, while the config outputs are copied whatever the
  // targets say.
  const Copy copies[] = {
      {"main.js", "js/desktop.js", targets.desktop},
      {"main.js", "js/mobile.js", targets.mobile},
      {"config.js", "js/config.js", true},
      {"main.css", "css/desktop.css", targets.desktop},
      {"main.css", "css/mobile.css", targets.mobile},
      {"config.css", "css/config.css", true},
  };
  for (const auto& c : copies) {
    // A missing Vite output is skipped rather than failing; a build that emitted no CSS simply
    // yields no css/desktop.css.
    if (!c.wanted || !sys::exists(dist / c.from)) continue;
    TAVIK_TRY(copyBuildFile(dist / c.from, pluginDir / c.to));
  }
  return {};
}

void cleanupTempFiles(const fs::path& projectDir) {
  for (const char* name : {"main.js", "main.css", "config.js", "config.css"}) {
    std::error_code ec;
    // Errors are ignored, so a file that is already absent is not a failure.
    fs::remove(projectDir / project::kDistDir / name, ec);
  }
}

sys::Status generateProdConfigHtml(const fs::path& projectDir) {
  // Only a page that is not there takes the fixed fragment: one that is there
  // but cannot be read (a folder, a FIFO, no permission) fails the build
  // rather than ship a package without the settings page its author wrote.
  auto html = sys::readFile(projectDir / project::kConfigPageFile, sys::kMaxProjectFileBytes);
  if (!html && !html.error().is(sys::ErrorKind::kNotFound)) return sys::fail(html.error());
  std::string text = html ? std::move(*html) : std::string(kDefaultConfigHtml);
  return sys::writeFileAtomic(projectDir / project::kDistPluginDir / "html" / "config.html", text, 0644);
}

sys::Status copyLicenseIfExists(const fs::path& projectDir) {
  // Only the first name found is copied: the loop returns on it, and a failed copy is not retried
  // with the next name.
  for (std::string_view name : project::kLicenseFiles) {
    if (!sys::exists(projectDir / name)) continue;
    return copyBuildFile(projectDir / name, projectDir / project::kDistPluginDir / name,
                         sys::kMaxProjectFileBytes);
  }
  return {};
}

}  // namespace tavik::plugin
