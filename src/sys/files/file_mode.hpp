#pragma once

namespace tavik::sys {

// The permission bits a new file is given before the umask, written as on
// POSIX systems (0644). Systems without them keep what they can (read-only).
using FileMode = unsigned int;

}  // namespace tavik::sys
