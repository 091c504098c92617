// What sys/unnamed_file does alike on every system: moving the file and
// letting it go at the end of its scope.

#include "sys/files/unnamed_file.hpp"

#include <utility>

#include "sys/files/release_steps_internal.hpp"

namespace tavik::sys {

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept
    : fd(other.fd), dir(std::move(other.dir)), standIn(std::move(other.standIn)) {
  other.fd = -1;
  other.standIn.clear();
}

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
  if (this != &other) {
    discardUnnamedFile(*this);
    fd = other.fd;
    dir = std::move(other.dir);
    standIn = std::move(other.standIn);
    other.fd = -1;
    other.standIn.clear();
  }
  return *this;
}

UnnamedFile::~UnnamedFile() { discardUnnamedFile(*this); }

}  // namespace tavik::sys
