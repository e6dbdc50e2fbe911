// TFPReaderGIF: the image framework's reader for GIF streams, and the
// registration of the animated GIF with the framework and the picture class.
#pragma once

#include "base/fpimage.h"
#include "base/stream.h"

namespace ksv {

class TFPReaderGIF : public TFPCustomImageReader {
 protected:
  // Decodes the whole stream and gives Img the first frame, composed at the
  // logical screen's size. A stream that holds no frame gives the logical
  // screen filled with the GIF's background colour.
  void InternalRead(TStream& Stream, TFPCustomImage& Img) override;
  // True when the stream begins with "GIF"; the position is kept. Raises
  // nothing.
  bool InternalCheck(TStream& Stream) override;
};

// Registers the image reader "Animated GIF" for "gif" with ImageHandlers and
// the picture format "gif" with TPicture, once; later calls do nothing. The
// picture format knows GIF data by "GIF8" and decodes it to the first frame.
// Runs by itself when a program linked with the graphics library starts.
bool RegisterAnimatedGifFormats();

}  // namespace ksv
