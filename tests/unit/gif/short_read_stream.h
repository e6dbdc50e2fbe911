// A stream over bytes with only the generic operations (no buffer for the
// decoder to read straight from), handing out at most Chunk bytes per read
// as a pipe or a network stream may.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/stream.h"

namespace ksv::test {

class ShortReadStream : public TStream {
 public:
  explicit ShortReadStream(std::vector<std::uint8_t> B, std::size_t Chunk = std::numeric_limits<std::size_t>::max())
      : b_(std::move(B)), chunk_(Chunk) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    const std::size_t n = std::min({Count, chunk_, pos_ < b_.size() ? b_.size() - pos_ : std::size_t{0}});
    if (n) std::memcpy(Buffer, b_.data() + pos_, n);
    pos_ += n;
    ++reads;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                              : Origin == TSeekOrigin::soCurrent ? static_cast<std::int64_t>(pos_)
                                                                 : static_cast<std::int64_t>(b_.size());
    pos_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + Offset));
    return static_cast<std::int64_t>(pos_);
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(b_.size()); }

  int reads = 0;  // calls of Read so far

 private:
  std::vector<std::uint8_t> b_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

}  // namespace ksv::test
