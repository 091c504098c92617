#pragma once
// Runs a test's servers on a loopback of its own: the calling thread moves
// into a new network namespace (with `lo` up) for the scope of the object,
// so fixed ports such as the dev server's 3000 never clash with other tests
// or with anything else on the machine. Children started from the thread
// inherit the namespace. Where namespaces are not permitted, the scope
// instead holds a machine-wide lock file, so tests that need the fixed ports
// take turns.

namespace tavik::test {

struct PrivateNetwork {
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  bool isolated = false;  // true: inside a namespace of our own
 private:
  int originalNs_ = -1;
  int lockFd_ = -1;
};

}  // namespace tavik::test
