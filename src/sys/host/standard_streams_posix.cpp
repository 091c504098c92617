/*
 * Terminal checks use isatty on the standard descriptors, console preparation and restoring do
 * nothing here, and argv is copied as given, without the program name.
 */
#include "sys/host/standard_streams.hpp"

#include <unistd.h>

namespace tavik::sys {

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

void prepareStandardStreams() {}

void restoreStandardStreams() {}

void restoreConsoleModes() {}

std::vector<std::string> commandArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace tavik::sys
