#pragma once
// Writing through an open file's number (a descriptor of the C library), for
// the writers within sys/ that keep a file open while they fill it.

#include <cstddef>
#include <filesystem>
#include <string>

#include "sys/error.hpp"

namespace tavik::sys {

// Opens the file for reading and writing, created or emptied, not passed on
// to child programs. Fails with "open <path>: reason".
Result<int> createTruncated(const std::filesystem::path& path);
// A second descriptor of the same open file (same offset), not passed on to
// child programs. Fails with "dup <shown>: reason".
Result<int> duplicateDescriptor(int fd, const std::string& shown);
// Writes all `size` bytes at the file's offset. Fails with "write <shown>: reason".
Status writeAllTo(int fd, const void* data, size_t size, const std::string& shown);
// Closes the descriptor. Fails with "close <shown>: reason".
Status closeDescriptor(int fd, const std::string& shown);
// Closes the descriptor, ignoring a failure (on a path that fails already).
void closeQuietly(int fd);

}  // namespace tavik::sys
