// Compiled into every program that links the graphics library, so that the
// animated GIF's registrations run when the program starts even though a
// static library's object file that only registers itself would be left out
// by the linker.
#include "graphics/gif_reader.h"

namespace {
[[maybe_unused]] const bool gAnimatedGifRegistered = ksv::RegisterAnimatedGifFormats();
}  // namespace
