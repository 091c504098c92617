/*
 * Asks the build and deploy commands for a build mode and a plug-in version through term select
 * and text fields, and checks a mode given on the command line. The version question derives its
 * patch, minor and major offers from the current version with versionCandidates, which reads each
 * piece with piece. When the last option is picked it falls back to a free-text entry checked by
 * checkVersion. A failure of any form is passed on unchanged through TAVIK_TRY_ASSIGN.
 */
#include "prompt/build_questions.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "prompt/checks.hpp"
#include "sys/try.hpp"
#include "term/form.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::prompt {
namespace {

// The option value of the custom-entry row; askVersion recognises that row by its position, not by
// this value.
constexpr const char* kCustomValue = "_custom_";

// Reads one dot-separated piece as a decimal number. An empty piece, one with anything after the
// digits ("3-beta"), or one that from_chars cannot read (an out-of-range number included) gives 0.
long piece(std::string_view s) {
  if (s.empty()) return 0;
  long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

sys::Status checkBuildMode(const std::string& mode) {
  if (mode == "prod" || mode == "pre") return {};
  return sys::fail(fmt::format("無効なモードです: {} (prod または pre を指定してください)", mode));
}

// Splits on every dot and keeps empty pieces, so "1..3" gives "1", "", "3"; only the first three
// pieces count. Example: "1.2.3" gives 1.2.4, 1.3.0 and 2.0.0; "2.5" gives 2.5.1, 2.6.0 and 3.0.0;
// "1.2.3-beta" reads its last piece as 0 and gives 1.2.1.
VersionCandidates versionCandidates(std::string_view current) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = current.find('.', start);
    parts.push_back(
        current.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  long v[3] = {0, 0, 0};
  for (size_t i = 0; i < 3 && i < parts.size(); ++i) v[i] = piece(parts[i]);
  return {fmt::format("{}.{}.{}", v[0], v[1], v[2] + 1), fmt::format("{}.{}.0", v[0], v[1] + 1),
          fmt::format("{}.0.0", v[0] + 1)};
}

// Each option's value is the mode itself, so the chosen position maps straight to "prod" or "pre".
sys::Result<std::string> askBuildMode() {
  term::SelectField field;
  field.title = "ビルドモードを選択";
  field.options = {
      term::Option{"本番ビルド (minify + console削除)", "prod", false},
      term::Option{"プレビルド (minifyなし + console残す + 名前に[開発]付与)", "pre", false},
  };
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  return field.options[chosen].value;
}

sys::Result<std::string> askDeployBuildMode() { return askBuildMode(); }

sys::Result<std::string> askVersion(const std::string& current) {
  const VersionCandidates next = versionCandidates(current);
  ui::print(fmt::format("現在のバージョン: {}\n\n", ui::render(ui::kInfoStyle, current)));

  term::SelectField field;
  field.title = "バージョンを選択";
  // The order is fixed: current, patch, minor, major, then custom entry last, which the position
  // test below depends on.
  field.options = {
      term::Option{fmt::format("現在のまま ({})", current), current, false},
      term::Option{fmt::format("パッチ更新 ({})", next.patch), next.patch, false},
      term::Option{fmt::format("マイナー更新 ({})", next.minor), next.minor, false},
      term::Option{fmt::format("メジャー更新 ({})", next.major), next.major, false},
      term::Option{"カスタム入力", kCustomValue, false},
  };
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  // By position: a current version that happens to read "_custom_" is still
  // kept as it is.
  if (chosen + 1 != field.options.size()) return field.options[chosen].value;

  // Only the custom row reaches this point. The entry is checked with checkVersion, and an empty
  // result still falls back to the current version.
  term::TextField input;
  input.title = "バージョンを入力";
  input.placeholder = current;
  input.validate = checkVersion;
  TAVIK_TRY_ASSIGN(auto entered, term::runText(input));
  return entered.empty() ? current : entered;
}

}  // namespace tavik::prompt
