/*
 * Probes a port by binding test sockets to the IPv4 and IPv6 loopback addresses. On Linux,
 * findPortHolder matches the inodes of listening sockets from /proc/net/tcp and tcp6 against the
 * socket links under each /proc/<pid>/fd, returning the first process that matches. It sees only
 * the processes whose fd folder this user may list; elsewhere it always returns nothing.
 */
#include "sys/host/listen_port.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavik::sys {
namespace {

// Binds a socket as a listening server would; false only when the address is
// taken (no IPv6 on the machine, for one, is no answer either way).
bool addressTaken(int family, int port) {
  // A socket that cannot be created counts as the address not being taken.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc = 0;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  // Any other bind error, such as EADDRNOTAVAIL where IPv6 is absent, counts as free.
  const bool taken = rc != 0 && errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

#ifdef __linux__
// Socket inodes of the listening TCP sockets on the port, from a table of
// /proc/net ("sl local_address rem_address st ... inode").
void listeningInodes(const char* table, int port, std::set<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, skip, inode;
    fields >> slot >> local >> remote >> state;
    for (int i = 0; i < 5; ++i) fields >> skip;  // tx:rx, tr:when, retrnsmt, uid, timeout
    fields >> inode;
    const auto colon = local.rfind(':');
    // A line with too few fields leaves the stream failed and is skipped.
    if (!fields || colon == std::string::npos || state != "0A") continue;  // 0A: listening
    // The port follows the last colon in hexadecimal: port 8080 appears as ...:1F90, and strtol
    // with base 16 reads it back.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.insert(inode);
  }
}
#endif

}  // namespace

bool portInUse(int port) { return addressTaken(AF_INET, port) || addressTaken(AF_INET6, port); }

std::optional<PortHolder> findPortHolder(int port) {
#ifdef __linux__
  namespace fs = std::filesystem;
  std::set<std::string> inodes;
  listeningInodes("/proc/net/tcp", port, inodes);
  listeningInodes("/proc/net/tcp6", port, inodes);
  // With no listening inode there is nothing to look for, so /proc is not scanned.
  if (inodes.empty()) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    // Only numeric entries are processes; entries such as self are passed over.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e;
    // A process whose fd folder cannot be listed, such as another user's, sets e and is skipped.
    for (fs::directory_iterator fd(proc->path() / "fd", e); !e && fd != end; fd.increment(e)) {
      std::error_code l;
      const std::string target = fs::read_symlink(fd->path(), l).string();
      if (l || !target.starts_with("socket:[")) continue;
      // The link reads socket:[inode]; substr(8, size - 9) drops the 8-character prefix and the
      // closing bracket, so socket:[12345] gives 12345.
      if (!inodes.count(target.substr(8, target.size() - 9))) continue;
      PortHolder holder;
      holder.pid = static_cast<pid_t>(std::stol(pid));
      std::ifstream comm(proc->path() / "comm");
      // If comm cannot be read, the name stays empty.
      std::getline(comm, holder.name);
      return holder;
    }
  }
#else
  (void)port;
#endif
  return std::nullopt;
}

}  // namespace tavik::sys
