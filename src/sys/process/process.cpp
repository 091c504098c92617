// What sys/process does alike on every system.

#include "sys/process/process.hpp"

#include <algorithm>
#include <cctype>

#include "sys/process/interrupt.hpp"
#include "sys/process/process_internal.hpp"

namespace tavik::sys {

bool isCredentialVariable(std::string_view name) {
  constexpr std::string_view kPrefix = "TAVIK_";
  // A name shorter than the prefix yields the whole name from substr, so it simply fails to match.
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (std::string_view suffix :
       {std::string_view("USERNAME"), std::string_view("PASSWORD"), std::string_view("_KEY")}) {
    // The length check keeps the suffix from overlapping the prefix: "TAVIK_KEY" (9 characters,
    // needing 6+4=10) is not a credential, while "TAVIK_A_KEY" is.
    if (name.size() >= kPrefix.size() + suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      return true;
    }
  }
  return false;
}

Error exitStatusError(long long code) { return makeError("exit status " + std::to_string(code)); }

Error signalError(std::string_view name) { return makeError("signal: " + std::string(name)); }

namespace {

bool sameName(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  // Characters go through unsigned char before toupper, so bytes above 127 are never passed as
  // negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& tool,
                                          const std::vector<std::pair<std::string, std::string>>& added,
                                          bool namesIgnoreCase) {
  std::vector<std::string> env;
  for (const std::string& entry : tool) {
    const std::string_view kv(entry);
    // Searching from position 1 keeps a leading "=" in the name; an entry with no "=" after that
    // is named by all of it.
    const std::string_view name = kv.substr(0, kv.find('=', 1));
    if (isCredentialVariable(name)) continue;
    // Names the command sets are dropped here, so the command's value wins and each such name
    // appears once.
    if (std::any_of(added.begin(), added.end(),
                    [&](const auto& a) { return sameName(a.first, name, namesIgnoreCase); })) {
      continue;
    }
    env.push_back(entry);
  }
  // Additions keep their order; a name repeated in them is kept each time.
  for (const auto& [k, v] : added) env.push_back(k + "=" + v);
  return env;
}

void ChildStateDelete::operator()(ChildState* state) const noexcept { deleteChildState(state); }

void terminate(Child& child) {
  if (!child.running()) return;
  cancel(child);
  (void)wait(child);
}

Child::Child() = default;

Child::Child(Child&& other) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The program this Child already holds is cancelled and reaped before the other's state
    // replaces it.
    terminate(*this);
    state = std::move(other.state);
    program = std::move(other.program);
    dir = std::move(other.dir);
  }
  return *this;
}

Child::~Child() { terminate(*this); }

tl::expected<Finished, RunFailure> run(const Command& cmd) {
  InterruptScope scope;
  auto child = start(cmd);
  // A start failure carries no output.
  if (!child) return tl::unexpected(RunFailure{child.error(), {}});
  return finish(*child);
}

}  // namespace tavik::sys
