// Which of the product's windows the user can see, and which of them the
// splash hands over to. The backends only list the windows with their facts;
// the rule is here, once, for every system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/platform.h"

namespace ksv::launcher {

// A window the user can see: visible and enabled, not cloaked, not a layered
// window at alpha 0, and either minimized (the user asked for that) or with a
// rectangle that is not empty and lies at least partly on one of Monitors.
bool WindowCounts(const platform::WindowFacts& Window, std::span<const TRect> Monitors);

// The windows of the listing that count, in the listing's order.
std::vector<platform::WindowFacts> CountingWindows(const platform::WindowListing& Listing);

// Whether the program at Path lies in Folder or below it. Both are full
// paths; letter case and the kind of separator do not matter.
bool ProgramLiesIn(std::string_view Path, std::string_view Folder);

// The window to hand over to, among counting windows: one of the started
// process, else one whose process runs a program of the product's own
// (OwnProgram), else the first. None when there is none.
std::optional<platform::WindowFacts> ChooseHandOverWindow(std::span<const platform::WindowFacts> Counting,
                                                           std::uint32_t StartedProcess,
                                                           const std::function<bool(std::uint32_t)>& OwnProgram);

}  // namespace ksv::launcher
