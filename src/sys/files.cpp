/*
 * Provides random suffixes, with one generator per thread, and an existence test that does not
 * follow links.
 */
#include "sys/files.hpp"

#include <random>

namespace tavik::sys {

std::string randomSuffix(int length) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char* const kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < length; ++i) s += kChars[gen() % 36];
  return s;
}

bool exists(const fs::path& path) {
  std::error_code ec;
  // A dangling symbolic link counts as existing, because the link is not followed; any lookup
  // error counts as absent.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace tavik::sys
