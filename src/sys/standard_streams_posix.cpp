/*
 * Answers whether standard output is a terminal, through isatty.
 */
#include "sys/standard_streams.hpp"

#include <unistd.h>

namespace tavik::sys {

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

}  // namespace tavik::sys
