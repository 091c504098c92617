#pragma once
// Whether a local TCP port is free for a server to listen on, and which
// process holds it where the system tells.

#include <optional>
#include <string>

namespace tavik::sys {

// True when a server could not listen on the port of the loopback addresses
// (IPv4 and, where there is one, IPv6) because another socket holds it. A
// socket lingering after its server ended does not count, as it does not for
// a server that reuses addresses.
bool portInUse(int port);

struct PortHolder {
  int pid = 0;       // its process ID
  std::string name;  // the program's name as the system keeps it
};

// A process listening on the TCP port, when the system tells (on Linux:
// /proc, for the processes whose descriptors this user may read).
std::optional<PortHolder> findPortHolder(int port);

}  // namespace tavik::sys
