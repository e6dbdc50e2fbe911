# Cross build for 32-bit Windows with MinGW-w64. Tests run through Wine's
# 32-bit support (wine32:i386) where the kernel runs 32-bit programs;
# scripts/setup and scripts/test probe for it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KSV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Float arithmetic in SSE registers, not the x87 stack: the resampler's 32-bit
# float steps must round exactly as on x86_64.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
