// How GoogleTest prints a splash message (found through its namespace).
#pragma once

#include <ostream>

#include "launcher/splash_messages.h"

namespace ksv::launcher {

inline void PrintTo(const TSplashMessage& M, std::ostream* Os) {
  *Os << "{kind " << static_cast<int>(M.Kind) << ", \"" << M.Text << "\", " << M.Percent << "}";
}

}  // namespace ksv::launcher
