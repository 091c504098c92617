#pragma once
// The pastel look of the forms. Every helper returns plain text when colour is
// off (standard output no terminal, NO_COLOR), following the console styles.

#include <string>
#include <string_view>

namespace tavik::term::theme {

std::string title(std::string_view text);        // bold pastel violet
std::string description(std::string_view text);  // soft grey
std::string placeholder(std::string_view text);  // dim grey
std::string selector(std::string_view text);     // pastel pink (prompt, cursor marker)
std::string marked(std::string_view text);       // pastel green (marked options)
std::string errorText(std::string_view text);    // pastel red
std::string help(std::string_view text);         // grey key-help line
std::string answer(std::string_view text);       // the submitted answer
// A yes/no button; without colour the focused one is bracketed.
std::string button(std::string_view label, bool focused);

}  // namespace tavik::term::theme
