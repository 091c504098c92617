/*
 * Builds chains of errors and reads them: each wrapping layer holds its cause through a shared
 * pointer, and each reader walks the chain from the outermost layer inward.
 */
#include "sys/error.hpp"

#include <cerrno>
#include <cstring>

namespace tavik::sys {

std::string Error::text() const {
  if (!cause) return message;
  // A wrapping with an empty prefix adds no text, so no leading ": " appears.
  if (message.empty()) return cause->text();
  return message + ": " + cause->text();
}

bool Error::is(ErrorKind k) const {
  for (const Error* e = this; e != nullptr; e = e->cause.get()) {
    if (e->kind == k) return true;
  }
  return false;
}

std::string Error::hintText() const {
  for (const Error* e = this; e != nullptr; e = e->cause.get()) {
    if (!e->hint.empty()) return e->hint;
  }
  return "";
}

Error makeError(std::string message, ErrorKind kind) { return Error{std::move(message), kind, nullptr, ""}; }

Error wrapError(std::string prefix, Error cause) {
  // The wrapper's own kind is generic, and is() still finds the cause's kind by walking the chain.
  return Error{std::move(prefix), ErrorKind::kGeneric, std::make_shared<const Error>(std::move(cause)), ""};
}

Error withHint(Error error, std::string hint) {
  error.hint = std::move(hint);
  return error;
}

Error errnoError(const std::string& what, int err) {
  // Only ENOENT maps to kNotFound, so isMissing can tell a missing file from any other failure.
  ErrorKind kind = err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric;
  return makeError(what + ": " + std::strerror(err), kind);
}

}  // namespace tavik::sys
