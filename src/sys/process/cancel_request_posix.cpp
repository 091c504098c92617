/*
 * A cancel request is a pipe whose read end is its wait handle. requestCancel writes a byte, and
 * cancelRequested polls the read end without waiting. Nothing here reads from the pipe, so the
 * answer never goes back to false. A request whose state is null, as after a move, counts as never
 * made.
 */
#include "sys/process/cancel_request.hpp"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tavik::sys {

// A pipe: one byte written keeps the reading end readable for good.
struct CancelState {
  int readFd = -1;
  int writeFd = -1;

  CancelState() = default;
  CancelState(const CancelState&) = delete;
  CancelState& operator=(const CancelState&) = delete;
  ~CancelState() {
    for (int fd : {readFd, writeFd}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

CancelRequest::CancelRequest() = default;
CancelRequest::CancelRequest(CancelRequest&& other) noexcept = default;
CancelRequest::~CancelRequest() = default;

Result<CancelRequest> openCancelRequest() {
  int fds[2];
  // Close-on-exec stops started programs from inheriting the pipe. Non-blocking stops a write to
  // an already full pipe from hanging requestCancel.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(errnoError("pipe", errno));
  CancelRequest request;
  request.state = std::make_unique<CancelState>();
  request.state->readFd = fds[0];
  request.state->writeFd = fds[1];
  return request;
}

void requestCancel(const CancelRequest& request) {
  if (request.state == nullptr || request.state->writeFd < 0) return;
  // One byte keeps the pipe readable; a full pipe is as good.
  ssize_t ignored = ::write(request.state->writeFd, "!", 1);
  (void)ignored;
}

bool cancelRequested(const CancelRequest& request) {
  if (request.state == nullptr || request.state->readFd < 0) return false;
  pollfd p{request.state->readFd, POLLIN, 0};
  // A timeout of 0 turns poll into a check. A hang-up on the read end is counted as a request as
  // well.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

WaitHandle waitHandle(const CancelRequest& request) {
  return request.state != nullptr ? request.state->readFd : kNoWaitHandle;
}

}  // namespace tavik::sys
