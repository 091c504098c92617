#pragma once
// Failures are values: every fallible operation returns Result<T> (or Status).
// Wrapping adds "prefix: cause" and keeps the cause, so a kind such as
// Aborted is recognised through any number of wrappings.

#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tavik::sys {

enum class ErrorKind {
  kGeneric,
  kAborted,                     // the user cancelled a question (Ctrl+C, Esc)
  kNotFound,                    // a file or program that does not exist
  kCredentialStoreUnavailable,  // no Secret Service could be reached
  kNotATerminal,                // a question asked without a terminal
  kReported,  // the command has already said what failed: exit status 1, nothing more printed
};

struct Error {
  std::string message;  // this layer's own text (the prefix when wrapping)
  ErrorKind kind = ErrorKind::kGeneric;
  std::shared_ptr<const Error> cause;
  // What the user can do about it, shown on a line of its own after the
  // error; empty when the text already says it.
  std::string hint;

  // Full text: "message: cause text", recursively.
  [[nodiscard]] std::string text() const;
  // True when this error or any wrapped cause has the kind.
  [[nodiscard]] bool is(ErrorKind k) const;
  // The hint of the outermost error that has one.
  [[nodiscard]] std::string hintText() const;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

Error makeError(std::string message, ErrorKind kind = ErrorKind::kGeneric);
Error wrapError(std::string prefix, Error cause);
Error withHint(Error error, std::string hint);

// Helpers for returning failures: `return fail("text");`
inline tl::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kGeneric) {
  return tl::unexpected<Error>(makeError(std::move(message), kind));
}
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> wrap(std::string prefix, Error cause) {
  return tl::unexpected<Error>(wrapError(std::move(prefix), std::move(cause)));
}

// The error of the C library's errno, as "what: strerror".
Error errnoError(const std::string& what, int err);

}  // namespace tavik::sys
