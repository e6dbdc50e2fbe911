// Pictures of the Win32 backend: PNG decoding with the decoder every build
// shares, so no codec DLL and no COM is loaded to show the splash.
#include "toolkit/png/png_decode.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

bool DecodePng(std::span<const std::uint8_t> Data, TSurface& Out) { return ksv::DecodePng(Data, Out); }

}  // namespace ksv::win32
