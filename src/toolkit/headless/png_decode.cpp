// PNG decoding for the headless backend: the shared decoder, so the tests see
// exactly the pixels the Windows build puts on screen.
#include "toolkit/png/png_decode.h"

#include "toolkit/headless/headless_platform.h"

namespace ksv::headless {

bool HeadlessPlatform::DecodePng(std::span<const std::uint8_t> Data, TSurface& Out) {
  return ksv::DecodePng(Data, Out);
}

}  // namespace ksv::headless
