#pragma once
// Packages lying in a project's dist folder.

#include <string>
#include <vector>

#include "sys/files/files.hpp"

namespace tavik::plugin {

// Names (not paths) of the regular files (symbolic links are not followed)
// whose names end in exactly ".zip", in name order; empty when the folder
// cannot be read.
std::vector<std::string> findZipFiles(const sys::fs::path& dir);
// The name with the strictly greatest modification second (the first in name
// order among equals; never one dated at or before 1970, never one that is no
// longer a regular file); empty when none.
std::string findLatestZipFile(const sys::fs::path& dir, const std::vector<std::string>& names);
}  // namespace tavik::plugin
