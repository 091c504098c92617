#pragma once
// A search path on which one program cannot be found, as on a machine that
// lacks it (openssl on stock Windows).

#include <filesystem>
#include <string>

namespace tavik::test {

// Fills `dir` with symbolic links to every program on the test's own PATH
// but `program` (the first of each name, as the search would find it; names
// already in `dir` are kept) and returns `dir` as a PATH value.
std::string pathWithout(const std::string& program, const std::filesystem::path& dir);

}  // namespace tavik::test
