// The launcher's program: title, form, message loop.
#pragma once

namespace ksv::launcher {

// Runs the launcher on the current platform and returns the exit code: 0
// after a normal end, 1 when the program was killed from the error dialog or
// could not build its splash.
int RunLauncher();

}  // namespace ksv::launcher
