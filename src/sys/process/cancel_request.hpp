#pragma once
// A request from one thread to end work that another thread waits on: a
// started program waited for with finish() (sys/process), a transfer of the
// platform client. Made before the wait starts and kept until it has ended.

#include <memory>

#include "sys/error.hpp"
#include "sys/process/wait_handle.hpp"

namespace tavik::sys {

struct CancelState;  // the system's object that becomes ready once requested
struct CancelRequest {
  std::unique_ptr<CancelState> state;

  CancelRequest();
  CancelRequest(CancelRequest&& other) noexcept;
  CancelRequest& operator=(CancelRequest&&) = delete;
  CancelRequest(const CancelRequest&) = delete;
  CancelRequest& operator=(const CancelRequest&) = delete;
  ~CancelRequest();
};
Result<CancelRequest> openCancelRequest();
// Any thread, any number of times: a waiting finish() cancels its child as
// cancel() does and returns once the child's group is empty; a transfer
// under way is abandoned.
void requestCancel(const CancelRequest& request);
// Whether the request was made (it stays made).
bool cancelRequested(const CancelRequest& request);
// Becomes ready once the request was made, for a wait beside other handles.
WaitHandle waitHandle(const CancelRequest& request);

}  // namespace tavik::sys
