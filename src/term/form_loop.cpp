#include "term/form_loop.hpp"

#include "term/form.hpp"

namespace tavik::term {

sys::Error AbortedError() { return sys::makeError("ユーザーが中断しました", sys::ErrorKind::Aborted); }

sys::Status runField(const FieldDriver& driver) {
  auto opened = Session::Open();
  if (!opened) return sys::fail(opened.error());
  Session& session = **opened;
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
    if (step == Step::Abort) {
      session.erase();
      session.dropTypeahead();
      return sys::fail(AbortedError());
    }
    if (step == Step::Submit) {
      session.finish(driver.finalView(session.size()));
      return {};
    }
    session.draw(driver.view(session.size()));
  }
}

}  // namespace tavik::term
