// A place and its colours in a form description, drawn by nobody itself:
// the form reads it to place what its own code draws (the splash's status
// line and progress bar), so that a vendor moves and recolours those by
// replacing the description. Its coordinates are whatever the form says
// they are (the splash: its picture's design pixels).
#pragma once

#include "base/types.h"
#include "toolkit/classes.h"

namespace ksv {

class TDesignArea : public TComponent {
 public:
  static constexpr const char* StaticClassName = "TDesignArea";
  const char* ClassName() const override { return StaticClassName; }

  TRect Bounds{};            // Left, Top, Width, Height as described
  TColor Color = clNone;     // clNone: not given
  TColor TrackColor = clNone;
};

}  // namespace ksv
