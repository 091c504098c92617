/*
 * Builds the line pieces shared by the fields' drawings, styled through theme: a header above, a
 * footer with the error and key help below, and the one-line summary.
 */
#include "term/layout.hpp"

#include "term/theme.hpp"

namespace tavik::term {

std::vector<std::string> headerLines(const std::string& title, const std::string& description) {
  std::vector<std::string> lines{theme::title(title)};
  if (!description.empty()) lines.push_back(theme::description(description));
  return lines;
}

void appendFooter(std::vector<std::string>& lines, const std::string& error, const std::string& help) {
  if (!error.empty()) lines.push_back(theme::errorText("* " + error));
  // A blank line separates the field from the help.
  lines.push_back("");
  lines.push_back(theme::help(help));
}

Frame summaryFrame(const std::string& title, const std::string& answer) {
  Frame f;
  f.lines.push_back(theme::title(title) + "  " + theme::answer(answer));
  return f;
}

}  // namespace tavik::term
