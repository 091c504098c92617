/*
 * A cancel request is a Windows event that serves directly as the wait handle. requestCancel sets
 * it and nothing here resets it, so cancelRequested keeps returning true after the first request.
 * A request without state, as after a move, counts as never made.
 */
#include "sys/process/cancel_request.hpp"

#include <windows.h>

#include "sys/host/windows_support_internal.hpp"

namespace tavik::sys {

// A manual-reset event: once set it stays signalled.
struct CancelState {
  HANDLE event = nullptr;

  CancelState() = default;
  CancelState(const CancelState&) = delete;
  CancelState& operator=(const CancelState&) = delete;
  ~CancelState() {
    if (event != nullptr) ::CloseHandle(event);
  }
};

CancelRequest::CancelRequest() = default;
CancelRequest::CancelRequest(CancelRequest&& other) noexcept = default;
CancelRequest::~CancelRequest() = default;

Result<CancelRequest> openCancelRequest() {
  // FALSE creates the event unsignalled, so nothing is requested yet. A failure carries
  // GetLastError into the error.
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return fail(windowsError("CreateEvent", ::GetLastError()));
  CancelRequest request;
  request.state = std::make_unique<CancelState>();
  request.state->event = event;
  return request;
}

void requestCancel(const CancelRequest& request) {
  if (request.state != nullptr && request.state->event != nullptr) ::SetEvent(request.state->event);
}

bool cancelRequested(const CancelRequest& request) {
  // A zero timeout makes the wait a check of the event's state.
  return request.state != nullptr && request.state->event != nullptr &&
         ::WaitForSingleObject(request.state->event, 0) == WAIT_OBJECT_0;
}

WaitHandle waitHandle(const CancelRequest& request) {
  return request.state != nullptr ? request.state->event : kNoWaitHandle;
}

}  // namespace tavik::sys
