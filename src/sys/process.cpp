// What sys/process does alike on every system.

#include "sys/process.hpp"

#include "sys/interrupt.hpp"
#include "sys/release_steps.hpp"

namespace tavik::sys {

// A name matches when it starts with TAVIK_ and ends with USERNAME, PASSWORD or _KEY. The size
// check keeps the suffix past the prefix: TAVIK_GIT_USERNAME matches, but TAVIK_KEY has 9
// characters, fewer than 6+4, so it does not.
bool isCredentialVariable(std::string_view name) {
  constexpr std::string_view kPrefix = "TAVIK_";
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (std::string_view suffix :
       {std::string_view("USERNAME"), std::string_view("PASSWORD"), std::string_view("_KEY")}) {
    if (name.size() >= kPrefix.size() + suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      return true;
    }
  }
  return false;
}

void ChildStateDelete::operator()(ChildState* state) const noexcept { deleteChildState(state); }

// A child that has already ended is left alone. Otherwise it is cancelled and then reaped, and its
// status is dropped.
void terminate(Child& child) {
  if (!child.running()) return;
  cancel(child);
  (void)wait(child);
}

Child::Child() = default;

Child::Child(Child&& other) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child this object held is ended first, because the moved-in state replaces it.
    terminate(*this);
    state = std::move(other.state);
    program = std::move(other.program);
    dir = std::move(other.dir);
  }
  return *this;
}

Child::~Child() { terminate(*this); }

tl::expected<Finished, RunFailure> run(const Command& cmd) {
  // The scope is held across start and finish, so an interruption during them is recorded instead
  // of ending the tool.
  InterruptScope scope;
  auto child = start(cmd);
  if (!child) return tl::unexpected(RunFailure{child.error(), {}});
  return finish(*child);
}

}  // namespace tavik::sys
