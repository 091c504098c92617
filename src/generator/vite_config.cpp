/*
 * Renders the Vite configuration from its template, with the framework-specific plug-in pieces and
 * the dev-server page embedded, and writes it into the .tavik folder.
 */
#include "generator/vite_config.hpp"

#include "generator/framework_files.hpp"
#include "generator/template.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::generator {

sys::Result<std::string> renderViteConfig(project::Framework framework, project::Language language) {
  const FrameworkFiles& row = frameworkFiles(framework);
  TAVIK_TRY_ASSIGN(const std::string page, render("dev-server-page.html"));
  std::string plugins(row.vitePlugin);
  // With a row plug-in text P the list becomes "P, tavikMiddleware()". With none it is just
  // "tavikMiddleware()", so there is never a leading comma.
  plugins.append(plugins.empty() ? "" : ", ").append("tavikMiddleware()");
  return render("vite.config.ts", {
                                      {"pluginImport", row.vitePluginImport},
                                      {"entryExtension", project::entryExtension(framework, language)},
                                      {"middlewarePlugins", row.vitePlugin},
                                      {"plugins", plugins},
                                      {"devServerPage", page},
                                  });
}

sys::Status generateViteConfig(const std::filesystem::path& projectDir, project::Framework framework,
                               project::Language language) {
  TAVIK_TRY_ASSIGN(const std::string text, renderViteConfig(framework, language));
  TAVIK_TRY(sys::makeDirs(projectDir / project::kTavikDir));
  // Rendering happens before the folder is made, so a template error creates nothing on disk.
  return sys::writeFileAtomic(projectDir / project::kViteConfigFile, text, 0644);
}

}  // namespace tavik::generator
