#pragma once
// Whether the tool was started from the graphical file explorer (a
// double-click) rather than from a console.

namespace tavik::sys {

// True on Windows when the process that started the tool is the file
// explorer (its image name is explorer.exe, and it is older than the tool, so
// not a newer process that got the ended parent's ID). Asking the console how
// many processes share it would also tell, but wine's console answers that
// wrongly. Always false elsewhere.
bool startedFromFileExplorer();

}  // namespace tavik::sys
