#pragma once
// What the Windows files of sys/ share: failures of Windows API calls as the
// tool's errors, and the security of files only their owner may read.

#include <filesystem>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::sys {

// The error of a Windows error code (GetLastError()), as "what: reason";
// kNotFound for a missing file or folder. The reasons that have a C library
// counterpart read as they do on other systems.
Error windowsError(const std::string& what, unsigned long code);

// The C library's errno for a Windows error code (EIO when there is none).
int errnoOfWindowsError(unsigned long code);

// A security descriptor (SECURITY_DESCRIPTOR*) whose access list grants the
// current user alone full access and inherits nothing: the counterpart of
// mode 0600. Null when it cannot be made; free it with LocalFree.
void* ownerOnlySecurity();

// Writes all of `data` to the file handle (HANDLE); false with
// GetLastError() set when a write fails.
bool writeAllToHandle(void* handle, std::string_view data);

// Moves `from` to `to` with MoveFileExW and `flags`. Another program that
// has either open without sharing deletion (a virus scanner, an indexer, an
// editor) makes the move fail for a moment: it is tried again for about two
// seconds, as Windows' own tools do. False with the last error in `error`.
bool moveWithRetries(const std::filesystem::path& from, const std::filesystem::path& to, unsigned long flags,
                     unsigned long& error);

// True when the SID (a PSID) is the current user's.
bool isCurrentUser(void* sid);

// True when `mode` gives no access to the group or to others (0600, 0700).
inline bool ownerOnly(unsigned mode) { return (mode & 077U) == 0; }

}  // namespace tavik::sys
