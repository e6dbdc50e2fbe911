// The launcher's program: title, form, message loop.
#pragma once

#include "toolkit/digest/sha1.h"

namespace ksv::launcher {

// The SHA-1 of the ksv.exe that ships with this launcher; defined by the
// program (a generated source, see cmake/KsvDigest.cmake).
extern const digest::Sha1Digest ExpectedExeDigest;

// Runs the launcher on the current platform, accepting a ksv.exe with the
// digest ExpectedDigest, and returns the exit code: 0 after a normal end, 1
// when the program was killed from the error dialog or could not build its
// splash.
int RunLauncher(const digest::Sha1Digest& ExpectedDigest);

}  // namespace ksv::launcher
