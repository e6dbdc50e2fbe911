// The handler std::terminate calls by default in GCC's C++ library, replaced
// by one that reports the same facts without demangling the exception's type
// name: the demangler it would pull in is about 45 KB of a statically linked
// executable, for a message on the standard error of a GUI program. Linked as
// an object into the Windows programs (see the root CMakeLists.txt), so that
// this definition is met before the library's.
#include <cstdio>
#include <cstdlib>
#include <exception>  // defines __GLIBCXX__ with GCC's library

#if defined(__GLIBCXX__)

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      // Without formatting: nothing else in the program needs fprintf.
      std::fputs("terminate called after throwing an exception\n  what():  ", stderr);
      std::fputs(e.what(), stderr);
      std::fputs("\n", stderr);
    } catch (...) {
      std::fputs("terminate called after throwing an exception\n", stderr);
    }
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}

}  // namespace __gnu_cxx

#endif
