// The client header compiled as C++: the calls a C++ product makes.
#include "ksvsplash.h"

extern "C" void cpp_status(const wchar_t* text) { ksv_splash_status(text); }
