// The component base every toolkit object derives from, the notify event,
// and the toolkit's own errors.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "base/errors.h"

namespace ksv {

class TComponent {
 public:
  TComponent() = default;
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // The class name as the form description spells it.
  virtual const char* ClassName() const = 0;

  std::string Name;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// A component or form description that does not fit the program.
class EComponentError : public Exception {
 public:
  explicit EComponentError(const std::string& message) : Exception(message) {}
};

// The system refused a resource (a timer).
class EOutOfResources : public Exception {
 public:
  explicit EOutOfResources(const std::string& message) : Exception(message) {}
};

// The text to show the user for an exception: our own exceptions' fixed
// message, else what the library that raised it says.
inline std::string ExceptionMessage(const std::exception& E) {
  const auto* own = dynamic_cast<const Exception*>(&E);
  return own != nullptr ? own->Message() : std::string(E.what());
}

// Raised when the user chooses Cancel in the error dialog: the program ends
// at once. Not a std::exception, so that no handler on the way swallows it;
// it unwinds to the program's entry, and every destructor on the way (the
// process helper's among them) releases what it holds.
struct EProgramKilled {};

}  // namespace ksv
