// Exception classes. Library code reports failures as exceptions carrying a
// fixed message; callers show Message() to the user as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace ksv {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

#define KSV_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                                \
   public:                                                                  \
    explicit Name(const std::string& message) : Base(message) {}           \
  }

KSV_DECLARE_EXCEPTION(ERangeError, Exception);
KSV_DECLARE_EXCEPTION(EOutOfMemory, Exception);
KSV_DECLARE_EXCEPTION(EStreamError, Exception);
KSV_DECLARE_EXCEPTION(EReadError, EStreamError);
KSV_DECLARE_EXCEPTION(EFPImageException, Exception);
KSV_DECLARE_EXCEPTION(EConvertError, Exception);
KSV_DECLARE_EXCEPTION(EJSONConfigError, Exception);
KSV_DECLARE_EXCEPTION(EResNotFound, Exception);
KSV_DECLARE_EXCEPTION(EOSError, Exception);
// The system starts the program only with administrator rights.
KSV_DECLARE_EXCEPTION(EElevationRequired, EOSError);

#undef KSV_DECLARE_EXCEPTION

}  // namespace ksv
