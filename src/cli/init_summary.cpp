/*
 * Prints the closing message of init as one string: success or re-initialised, the dev and prod
 * plugin IDs, the certificate reminder for the development origin, and next steps, with `cd
 * <name>` only when a folder was created.
 */
#include <fmt/format.h>

#include "cli/init.hpp"
#include "generator/loader_meta.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::cli {

void printSuccess(const fs::path& projectDir, const project::InitAnswers& answers, bool reinitialised) {
  using ui::Basic;
  auto meta = generator::LoadLoaderMeta(projectDir);
  std::string out;
  out += fmt::format("\n{} {}\n", ui::basic(Basic::Green, "✓"),
                     reinitialised ? "プロジェクトを再初期化しました!" : "プロジェクトが作成されました!");
  // Loader metadata that cannot be read from the project folder just leaves out the plugin ID
  // section.
  if (meta) {
    out += "\nPlugin ID:\n";
    out += fmt::format("  Dev:  {}\n", ui::basic(Basic::Cyan, meta->PluginIDs.Dev));
    out += fmt::format("  Prod: {}\n", ui::basic(Basic::Cyan, meta->PluginIDs.Prod));
  }
  out += fmt::format("\n{} 証明書を信頼する必要があります:\n", ui::basic(Basic::Yellow, "⚠"));
  out += fmt::format("  {} を開いて証明書を承認してください\n", ui::basic(Basic::Cyan, generator::kDevOrigin));
  out += "\n次のステップ:\n";
  if (answers.CreateDir) out += fmt::format("  {} {}\n", ui::basic(Basic::Cyan, "cd"), answers.ProjectName);
  out += fmt::format("  {}\n", ui::basic(Basic::Cyan, "tavik dev"));
  out += "\n";
  ui::print(out);
}

}  // namespace tavik::cli
