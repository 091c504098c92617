#include "sys/launcher.hpp"

#include <csignal>
#include <cstdlib>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tavik::sys {

void followLauncher() {
#ifdef __linux__
  const char* value = std::getenv(kLauncherPidVariable);
  if (value == nullptr) return;
  char* end = nullptr;
  const long launcher = std::strtol(value, &end, 10);
  // Programs the tool starts inherit the variable; another parent is not
  // the launcher, and a tool started by them follows nobody.
  if (end == value || *end != '\0' || launcher <= 0 || launcher != static_cast<long>(::getppid())) return;
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return;
  // Gone before the request took effect: no signal will come.
  if (static_cast<long>(::getppid()) != launcher) ::raise(SIGTERM);
#endif
}

}  // namespace tavik::sys
