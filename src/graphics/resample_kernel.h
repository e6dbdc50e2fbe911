// Which pixel kernels TMemBitmap::Resample runs. Every kernel gives the same
// pixels, bit for bit; the choice only changes the speed. The default is the
// widest the CPU offers. Tests switch it to check each kernel against the
// others, and benchmarks to compare them; the program itself never does.
#pragma once

namespace ksv {

enum class TResampleKernel {
  Scalar,  // plain C++, any CPU
  Sse2,    // x86 with SSE2 (the baseline of both Windows targets and x86-64)
};

// The kernel Resample uses now.
TResampleKernel ResampleKernel();
// The widest kernel this build and this CPU can run.
TResampleKernel BestResampleKernel();
// Selects a kernel; one the build or the CPU cannot run falls back to the
// widest that it can. Returns the kernel now in use.
TResampleKernel SetResampleKernel(TResampleKernel Kernel);

}  // namespace ksv
