// The real backend on Windows: windows, timers, the message pump, message
// boxes, screen queries, GDI text, processes, the single-instance marker and
// window probe, files and the executable's resources, all through the wide
// (W) system calls with UTF-8 in our own strings. PNG decoding and SHA-1
// (on CNG) are the shared ones.
#pragma once

#include <memory>
#include <string>

#include "toolkit/platform.h"
#include "toolkit/win32/wide_text.h"

namespace ksv::win32 {

std::unique_ptr<platform::Platform> NewPlatform();

}  // namespace ksv::win32
