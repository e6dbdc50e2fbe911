#include "launcher/product_window.h"

#include <algorithm>

namespace ksv::launcher {

namespace {

bool Meets(const TRect& A, const TRect& B) {
  return std::max(A.Left, B.Left) < std::min(A.Right, B.Right) && std::max(A.Top, B.Top) < std::min(A.Bottom, B.Bottom);
}

char Folded(char C) {
  if (C == '/') return '\\';
  if (C >= 'A' && C <= 'Z') return static_cast<char>(C - 'A' + 'a');
  return C;
}

}  // namespace

bool WindowCounts(const platform::WindowFacts& Window, std::span<const TRect> Monitors) {
  if (!Window.Visible || !Window.Enabled || Window.Cloaked) return false;
  // A fade-in that starts transparent shows nothing yet.
  if (Window.LayeredAlpha && *Window.LayeredAlpha == 0) return false;
  // A minimized window lies far off every monitor; it is what the user asked for.
  if (Window.Minimized) return true;
  if (Window.Bounds.IsEmpty()) return false;
  return std::any_of(Monitors.begin(), Monitors.end(), [&](const TRect& M) { return Meets(Window.Bounds, M); });
}

std::vector<platform::WindowFacts> CountingWindows(const platform::WindowListing& Listing) {
  std::vector<platform::WindowFacts> out;
  for (const platform::WindowFacts& w : Listing.Windows) {
    if (WindowCounts(w, Listing.Monitors)) out.push_back(w);
  }
  return out;
}

// Non-ASCII letters are compared as they are: the system reports both
// paths from the same folder entries, so they differ in case at most where
// a user typed a path (a drive letter, a shortcut's target).
bool ProgramLiesIn(std::string_view Path, std::string_view Folder) {
  while (!Folder.empty() && (Folder.back() == '\\' || Folder.back() == '/')) Folder.remove_suffix(1);
  if (Folder.empty() || Path.size() <= Folder.size() + 1) return false;
  for (std::size_t i = 0; i < Folder.size(); ++i) {
    if (Folded(Path[i]) != Folded(Folder[i])) return false;
  }
  return Folded(Path[Folder.size()]) == '\\';
}

std::optional<platform::WindowFacts> ChooseHandOverWindow(std::span<const platform::WindowFacts> Counting,
                                                           std::uint32_t StartedProcess,
                                                           const std::function<bool(std::uint32_t)>& OwnProgram) {
  if (Counting.empty()) return std::nullopt;
  for (const platform::WindowFacts& w : Counting) {
    if (w.ProcessId == StartedProcess) return w;
  }
  for (const platform::WindowFacts& w : Counting) {
    if (OwnProgram(w.ProcessId)) return w;
  }
  return Counting.front();
}

}  // namespace ksv::launcher
