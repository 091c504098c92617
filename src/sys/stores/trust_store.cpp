// What the trust stores do alike on every system: running a store's tool.

#include <utility>

#include "sys/process/process.hpp"
#include "sys/stores/trust_store_internal.hpp"

namespace tavik::sys {

Status runQuietly(std::string program, std::vector<std::string> args) {
  auto ran =
      run(Command{.program = std::move(program), .args = std::move(args), .output = Output::kCombined});
  if (ran) return {};
  std::string said = ran.error().output.out;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (said.empty()) return fail(ran.error().error);
  return fail(makeError(ran.error().error.text() + ": " + said));
}

}  // namespace tavik::sys
