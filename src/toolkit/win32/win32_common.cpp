/*
 * Words Windows errors as EOSError, clips rectangles, and parks one exception for a later rethrow.
 * KeepPending stores it and RaisePending throws it, as the dialogs do once their message box
 * returns. A second KeepPending before that replaces the first.
 */
#include <algorithm>
#include <exception>
#include <utility>

#include "base/errors.h"
#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

std::string SystemMessage(DWORD Code) {
  ScopedLocalMemory<wchar_t*> buffer;
  // Inserts such as %1 stay as text, since no arguments are passed for them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, Code, 0, reinterpret_cast<wchar_t*>(buffer.Receive()), 0, nullptr);
  std::wstring text = n > 0 && buffer.Get() != nullptr ? std::wstring(buffer.Get(), n) : std::wstring();
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(Code);
  return Narrow(text);
}

void RaiseLastOSError(const std::string& What) {
  // Read first, since building the message makes calls that can change it.
  const DWORD code = GetLastError();
  throw EOSError(What + ": " + SystemMessage(code));
}

TRect FromRECT(const RECT& R) { return TRect{R.left, R.top, R.right, R.bottom}; }

TRect Intersect(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  // Spans 0..10 and 20..30 give Left 20 and Right 10; such crossed edges are not passed on.
  if (r.IsEmpty()) return TRect{};
  return r;
}

namespace {
std::exception_ptr gPendingException;
}  // namespace

void KeepPending(std::exception_ptr E) { gPendingException = std::move(E); }

bool HasPending() { return static_cast<bool>(gPendingException); }

void RaisePending() {
  if (gPendingException) {
    // Emptied before the throw, so it is raised only once.
    std::exception_ptr e = std::exchange(gPendingException, nullptr);
    std::rethrow_exception(e);
  }
}

}  // namespace ksv::win32
