#pragma once
// The pastel look of the forms. Every helper returns plain text when colour is
// off (standard output no terminal, NO_COLOR), following the console styles.

#include <string>
#include <string_view>

namespace tavik::term::theme {

std::string Title(std::string_view text);        // bold pastel violet
std::string Description(std::string_view text);  // soft grey
std::string Placeholder(std::string_view text);  // dim grey
std::string Selector(std::string_view text);     // pastel pink (prompt, cursor marker)
std::string Marked(std::string_view text);       // pastel green (marked options)
std::string ErrorText(std::string_view text);    // pastel red
std::string Help(std::string_view text);         // grey key-help line
std::string Answer(std::string_view text);       // the submitted answer
// A yes/no button; without colour the focused one is bracketed.
std::string Button(std::string_view label, bool focused);

}  // namespace tavik::term::theme
