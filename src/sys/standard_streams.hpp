#pragma once
// What the tool's standard streams are connected to.

namespace tavik::sys {

// True when standard output is a terminal.
bool outputIsTerminal();

}  // namespace tavik::sys
