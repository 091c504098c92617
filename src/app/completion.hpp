#pragma once
// Shell completion scripts generated from the command table.

#include <string>

#include "sys/error.hpp"

namespace tavik::app {

std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();
// The long help of `tavik completion <shell>`: how to load the script.
std::string completionHelp(const std::string& shell);
// Prints the script of the shell on standard output.
sys::Status printCompletion(const std::string& shell);

}  // namespace tavik::app
