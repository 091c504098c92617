/*
 * Builds init's closing message into one string and prints it once: a success line worded for a
 * first run or a re-init, then the plug-in IDs, the certificate note and the next steps.
 */
#include <fmt/format.h>

#include "commands/certificate_hint.hpp"
#include "commands/init/init.hpp"
#include "generator/cert.hpp"
#include "generator/loader_meta.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {

void printSuccess(const fs::path& projectDir, const project::InitAnswers& answers, bool reinitialised) {
  using ui::Basic;
  // Plug-in IDs appear only when the project's loader metadata can be read; otherwise that block
  // is skipped.
  auto meta = generator::loadLoaderMeta(projectDir);
  std::string out;
  out += fmt::format("\n{} {}\n", ui::basic(Basic::kGreen, "✓"),
                     reinitialised ? "プロジェクトを再初期化しました!" : "プロジェクトが作成されました!");
  if (meta) {
    out += "\nPlugin ID:\n";
    out += fmt::format("  Dev:  {}\n", ui::basic(Basic::kCyan, meta->pluginIds.dev));
    out += fmt::format("  Prod: {}\n", ui::basic(Basic::kCyan, meta->pluginIds.prod));
  }
  if (issuedByLocalCa(projectDir)) {
    out += "\n" + certificateTrustedLine() + "\n";
  } else {
    out += fmt::format("\n{} 証明書を信頼する必要があります:\n", ui::basic(Basic::kYellow, "⚠"));
    out += "  " + certificateHint(generator::kDevOrigin) + "\n";
  }
  out += "\n次のステップ:\n";
  // The cd step is shown only for a project created in a new folder.
  if (answers.createDir) out += fmt::format("  {} {}\n", ui::basic(Basic::kCyan, "cd"), answers.projectName);
  out += fmt::format("  {}\n", ui::basic(Basic::kCyan, "tavik dev"));
  out += "\n";
  ui::print(out);
}

}  // namespace tavik::commands
