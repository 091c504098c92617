#include "sys/host/listen_port.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <vector>

#include "sys/host/wide.hpp"

namespace tavik::sys {
namespace {

// Winsock is started once for the process and left running until it ends.
bool startWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Binds a socket as a listening server would; false only when the address is
// taken (no IPv6 on the machine, for one, is no answer either way). Windows'
// SO_REUSEADDR would let the bind succeed over a listening socket, so it is
// not set: sockets in TIME_WAIT do not block a bind here anyway.
bool addressTaken(int family, int port) {
  if (!startWinsock()) return false;
  const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  int rc = 0;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = ::htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    rc = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = ::htons(static_cast<u_short>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  const int err = rc != 0 ? ::WSAGetLastError() : 0;
  ::closesocket(s);
  return err == WSAEADDRINUSE || err == WSAEACCES;
}

// The process ID listening on the port, from the TCP table (IPv4 first).
DWORD listeningProcess(int port) {
  for (const ULONG family : {AF_INET, AF_INET6}) {
    ULONG size = 0;
    ::GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<char> table(size);
    if (size == 0 || ::GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER,
                                           0) != NO_ERROR) {
      continue;
    }
    if (family == AF_INET) {
      const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
      for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        if (::ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port)
          return rows->table[i].dwOwningPid;
      }
    } else {
      const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
      for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        if (::ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port)
          return rows->table[i].dwOwningPid;
      }
    }
  }
  return 0;
}

}  // namespace

bool portInUse(int port) { return addressTaken(AF_INET, port) || addressTaken(AF_INET6, port); }

std::optional<PortHolder> findPortHolder(int port) {
  const DWORD pid = listeningProcess(port);
  if (pid == 0) return std::nullopt;
  PortHolder holder;
  holder.pid = static_cast<int>(pid);
  // The image name ("node.exe") from the process list.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more != 0;
         more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == pid) {
        holder.name = narrow(entry.szExeFile);
        break;
      }
    }
    ::CloseHandle(snapshot);
  }
  return holder;
}

}  // namespace tavik::sys
