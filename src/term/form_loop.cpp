/*
 * Drives one field on an open session: draws its view, hands each key to onKey, redraws after
 * every key or resize, and returns on submit, abort or a read failure.
 */
#include "term/form_loop.hpp"

#include "sys/try.hpp"
#include "term/form.hpp"

namespace tavik::term {

sys::Error abortedError() { return sys::makeError("ユーザーが中断しました", sys::ErrorKind::kAborted); }

sys::Status runField(const FieldDriver& driver) {
  TAVIK_TRY_ASSIGN(auto opened, Session::open());
  Session& session = *opened;
  session.draw(driver.view(session.size()));
  for (;;) {
    auto key = session.next();
    if (!key) {
      session.erase();
      return sys::fail(key.error());
    }
    if (!key->has_value()) {  // resized
      session.draw(driver.view(session.size()));
      continue;
    }
    Step step = driver.onKey(**key);
    if (step == Step::kAbort) {
      session.erase();
      // Otherwise keys typed after the abort would reach the next question.
      session.dropTypeahead();
      return sys::fail(abortedError());
    }
    if (step == Step::kSubmit) {
      // The summary replaces the editing view and stays on screen.
      session.finish(driver.finalView(session.size()));
      return {};
    }
    session.draw(driver.view(session.size()));
  }
}

}  // namespace tavik::term
