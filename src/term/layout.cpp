#include "term/layout.hpp"

#include "term/theme.hpp"

namespace tavik::term {

std::vector<std::string> headerLines(const std::string& title, const std::string& description) {
  std::vector<std::string> lines{theme::Title(title)};
  if (!description.empty()) lines.push_back(theme::Description(description));
  return lines;
}

void appendFooter(std::vector<std::string>& lines, const std::string& error, const std::string& help) {
  if (!error.empty()) lines.push_back(theme::ErrorText("* " + error));
  lines.push_back("");
  lines.push_back(theme::Help(help));
}

Frame summaryFrame(const std::string& title, const std::string& answer) {
  Frame f;
  f.lines.push_back(theme::Title(title) + "  " + theme::Answer(answer));
  return f;
}

}  // namespace tavik::term
