#pragma once
// The loop every field runs in: draw, wait for a key or resize, hand the key to
// the field, until it submits or aborts.

#include <functional>

#include "sys/error.hpp"
#include "term/keys.hpp"
#include "term/terminal.hpp"

namespace tavik::term {

enum class Step { kContinue, kSubmit, kAbort };

struct FieldDriver {
  std::function<Step(const Key&)> onKey;
  std::function<Frame(Size)> view;       // the field while it is being edited
  std::function<Frame(Size)> finalView;  // the summary left after submitting
};

// Runs the field on the terminal; abortedError() when the user aborted.
sys::Status runField(const FieldDriver& driver);

}  // namespace tavik::term
