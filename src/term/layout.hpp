#pragma once
// Pieces shared by the fields' drawings.

#include <string>
#include <vector>

#include "term/terminal.hpp"

namespace tavik::term {

// Title and, when not empty, the description.
std::vector<std::string> headerLines(const std::string& title, const std::string& description);
// The validation error (when not empty) and the key-help line.
void appendFooter(std::vector<std::string>& lines, const std::string& error, const std::string& help);
// "title  answer": what stays on screen after submitting.
Frame summaryFrame(const std::string& title, const std::string& answer);

}  // namespace tavik::term
