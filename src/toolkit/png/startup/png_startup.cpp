// Compiled into every program that links the PNG library, so that PNG is a
// registered picture format when the program starts (a library object that
// only registers itself would be left out by the linker).
#include "toolkit/png/png_decode.h"

namespace {
[[maybe_unused]] const bool gPngRegistered = ksv::RegisterPngFormat();
}  // namespace
