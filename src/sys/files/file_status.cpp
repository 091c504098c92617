// What an InputFile does alike on every system: keeping and moving its open
// file, and closing it at the end of its scope.

#include "sys/files/file_status.hpp"

#include <utility>

#include "sys/files/file_descriptor.hpp"

namespace tavik::sys {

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
