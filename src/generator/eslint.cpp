/*
 * Renders eslint.config.js from the template eslint/<language>/<framework>.js and writes it
 * atomically: generateEslintConfig only when nothing of that name exists, replaceEslintConfig in
 * every case.
 */
#include "generator/eslint.hpp"

#include "generator/template.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::generator {

using project::Framework;
using project::Language;

sys::Result<std::string> eslintConfigText(Framework framework, Language language) {
  return render("eslint/" + std::string(project::name(language)) + "/" +
                std::string(project::name(framework)) + ".js");
}

sys::Status generateEslintConfig(const std::filesystem::path& projectDir, Framework framework,
                                 Language language) {
  const auto path = projectDir / project::kEslintConfigFile;
  // Any existing entry counts as present, whatever its kind. Only a not-found error goes on to
  // write; any other stat error is returned, wrapped with the path.
  auto status = sys::linkStatus(path);
  if (status) return {};
  if (!status.error().is(sys::ErrorKind::kNotFound))
    return sys::wrap("stat " + sys::utf8Of(path), status.error());
  // The template is rendered before anything is written, so a render error leaves no file behind.
  TAVIK_TRY_ASSIGN(const std::string text, eslintConfigText(framework, language));
  return sys::writeFileAtomic(path, text);
}

sys::Status replaceEslintConfig(const std::filesystem::path& projectDir, project::Framework framework,
                                project::Language language) {
  TAVIK_TRY_ASSIGN(const std::string text, eslintConfigText(framework, language));
  return sys::writeFileAtomic(projectDir / project::kEslintConfigFile, text);
}

}  // namespace tavik::generator
