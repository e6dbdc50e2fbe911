// The one DIB layout the Windows code uses for 32-bit pixels.
#pragma once

#include <windows.h>

namespace ksv::win32 {

// A top-down 32-bit DIB of W x H: rows in memory order, first row on top.
inline BITMAPINFO TopDown32(int W, int H) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = W;
  bmi.bmiHeader.biHeight = -H;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

}  // namespace ksv::win32
