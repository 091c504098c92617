/*
 * Each formatter looks up the value's project::info row and passes its colour and label to
 * coloured, which builds a ui::Style from that palette number and renders the label with it.
 */
#include "prompt/format.hpp"

#include "ui/styles.hpp"

namespace tavik::prompt {
namespace {

std::string coloured(int palette, std::string_view label) {
  return ui::render(ui::Style{palette, -1, false}, label);
}

}  // namespace

std::string formatFramework(project::Framework framework) {
  const auto& row = project::info(framework);
  return coloured(row.colour, row.label);
}

std::string formatLanguage(project::Language language) {
  const auto& row = project::info(language);
  return coloured(row.colour, row.label);
}

std::string formatPackageManager(project::PackageManager packageManager) {
  const auto& row = project::info(packageManager);
  return coloured(row.colour, row.label);
}

}  // namespace tavik::prompt
