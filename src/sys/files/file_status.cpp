// What the file status does alike on every system: the lookup that follows
// no link, and an InputFile's keeping and moving of its open file and its
// closing at the end of its scope.

#include "sys/files/file_status.hpp"

#include <system_error>
#include <utility>

#include "sys/files/file_descriptor.hpp"

namespace tavik::sys {

bool certainlyMissing(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

InputFile::InputFile(int descriptor, std::filesystem::path path, FileStatus status)
    : descriptor_(descriptor), path_(std::move(path)), status_(status) {}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      status_(other.status_) {}

InputFile::~InputFile() {
  if (descriptor_ >= 0) closeQuietly(descriptor_);
}

}  // namespace tavik::sys
