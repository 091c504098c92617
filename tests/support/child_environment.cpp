/*
 * Builds the changes that a test makes to a child's environment and turns them into run options
 * for pipes or a pseudo-terminal. isolatedEnvironment starts from npm's variables, then adds the
 * runtime folder, the developer's proxy settings and no-proxy for loopback, and lists the
 * variables to remove. The other functions only pass the set and unset lists on, together with the
 * folder and the terminal size.
 */
#include "support/child_environment.hpp"

#include <cstdlib>

#include "support/generated_project.hpp"

namespace tavik::test {

ChildEnvironment isolatedEnvironment(const fs::path& runtimeDir) {
  ChildEnvironment env;
  // npm's entries go in first, so the runtime folder and proxy values below override any entry of
  // the same name.
  for (const auto& [k, v] : npmEnvironment()) env.set[k] = v;
  env.set["XDG_RUNTIME_DIR"] = runtimeDir.string();
  // A proxy of the developer's, and the certificates it needs, stay in place
  // for npm; the platform stand-ins on loopback are reached directly.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "npm_config_proxy",
                           "npm_config_https_proxy", "NODE_EXTRA_CA_CERTS"}) {
    if (const char* value = std::getenv(name); value != nullptr) env.set[name] = value;
  }
  // Both spellings are set because tools read either one; any no_proxy of the developer's is
  // replaced, not kept.
  env.set["no_proxy"] = env.set["NO_PROXY"] = "localhost,127.0.0.1,::1";
  env.unset = {"DBUS_SESSION_BUS_ADDRESS",
               "DISPLAY",
               "WAYLAND_DISPLAY",
               "TAVIK_USERNAME",
               "TAVIK_PASSWORD",
               "TAVIK_PROD_USERNAME",
               "TAVIK_PROD_PASSWORD",
               "TAVIK_DEFAULT_DOMAIN_SUFFIX",
               "NO_COLOR",
               "COLORTERM"};
  return env;
}

RunOptions runOptions(const fs::path& dir, const ChildEnvironment& env) {
  return RunOptions{.dir = dir, .env = env.set, .unsetEnv = env.unset};
}

PtyOptions ptyOptions(const fs::path& dir, const ChildEnvironment& env, int rows, int cols) {
  return PtyOptions{.dir = dir.string(), .env = env.set, .unsetEnv = env.unset, .rows = rows, .cols = cols};
}

RunResult tavik(const fs::path& dir, const ChildEnvironment& env, const std::vector<std::string>& args) {
  return runTavik(args, runOptions(dir, env));
}

std::unique_ptr<PtySession> tavikOnTerminal(const fs::path& dir, const ChildEnvironment& env,
                                            const std::vector<std::string>& args, int rows, int cols) {
  return std::make_unique<PtySession>(TAVIK_BINARY, args, ptyOptions(dir, env, rows, cols));
}

}  // namespace tavik::test
