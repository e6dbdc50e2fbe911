// Test helpers: builds GIF streams byte by byte, with an LZW encoder whose
// code sizes follow the decoder's rules, so fixtures can say exactly which
// codes and blocks a stream holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ksv::test {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Packs (code, bit size) pairs least significant bit first.
class CodePacker {
 public:
  void Put(std::uint32_t Code, unsigned Size) {
    acc_ |= static_cast<std::uint64_t>(Code) << bits_;
    bits_ += Size;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  Bytes Finish() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    bits_ = 0;
    acc_ = 0;
    return out_;
  }

 private:
  Bytes out_;
  std::uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

inline unsigned BitWidth(std::uint32_t v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

struct LzwOptions {
  bool InitialClear = true;
  bool ClearWhenFull = true;  // false: keep using the full table
  bool EndCode = true;
};

// LZW-encodes Values (each < 2^MinCodeSize) as the decoder reads them.
inline Bytes LzwEncode(const std::vector<std::uint16_t>& Values, unsigned MinCodeSize, LzwOptions Opt = {}) {
  const std::uint32_t clear = 1u << MinCodeSize, end = clear + 1;
  CodePacker packer;
  // What the decoder's table looks like: its next free entry and code size.
  std::uint32_t decNext = clear + 2;
  unsigned decSize = MinCodeSize + 1;
  bool firstSinceClear = true;
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> dict;
  std::uint32_t encNext = clear + 2;
  auto put = [&](std::uint32_t code) {
    packer.Put(code, decSize);
    if (!firstSinceClear && decNext < 4096) {
      ++decNext;
      decSize = std::min(12u, BitWidth(decNext));
    }
    firstSinceClear = false;
  };
  auto putClear = [&] {
    packer.Put(clear, decSize);
    decNext = clear + 2;
    decSize = MinCodeSize + 1;
    firstSinceClear = true;
    dict.clear();
    encNext = clear + 2;
  };
  if (Opt.InitialClear) putClear();
  if (!Values.empty()) {
    std::uint32_t w = Values[0];
    for (std::size_t i = 1; i < Values.size(); ++i) {
      const std::uint16_t c = Values[i];
      auto it = dict.find({w, c});
      if (it != dict.end()) {
        w = it->second;
        continue;
      }
      put(w);
      if (encNext < 4096) dict[{w, c}] = encNext++;
      if (encNext == 4096 && Opt.ClearWhenFull) putClear();
      w = c;
    }
    put(w);
  }
  if (Opt.EndCode) packer.Put(end, decSize);
  return packer.Finish();
}

// Splits data into sub-blocks of at most 255 bytes and adds the terminator.
inline Bytes SubBlocks(const Bytes& Data, std::size_t Chunk = 255, bool Terminator = true) {
  Bytes out;
  for (std::size_t i = 0; i < Data.size(); i += Chunk) {
    const std::size_t n = std::min(Chunk, Data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), Data.begin() + static_cast<std::ptrdiff_t>(i),
               Data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (Terminator) out.push_back(0);
  return out;
}

// Table size bits for n entries (n a power of two from 2 to 256).
inline std::uint8_t TableBits(std::size_t n) {
  std::uint8_t b = 0;
  while ((std::size_t{2} << b) < n) ++b;
  return b;
}

class GifBuilder {
 public:
  explicit GifBuilder(const std::string& Signature = "GIF89a") { Append(Signature); }

  GifBuilder& Screen(std::uint16_t W, std::uint16_t H, const std::vector<Rgb>& Global = {}, std::uint8_t Bg = 0) {
    Word(W);
    Word(H);
    std::uint8_t flags = 0;
    if (!Global.empty()) flags = static_cast<std::uint8_t>(0x80 | TableBits(Global.size()));
    b_.push_back(flags);
    b_.push_back(Bg);
    b_.push_back(0);
    Table(Global);
    return *this;
  }
  GifBuilder& Gce(int Disposal, std::uint16_t DelayCs, int Transparent = -1) {
    b_.insert(b_.end(), {0x21, 0xF9, 4});
    b_.push_back(static_cast<std::uint8_t>((Disposal & 7) << 2 | (Transparent >= 0 ? 1 : 0)));
    Word(DelayCs);
    b_.push_back(static_cast<std::uint8_t>(Transparent >= 0 ? Transparent : 0));
    b_.push_back(0);
    return *this;
  }
  GifBuilder& Netscape(std::uint16_t Loops = 0) {
    b_.insert(b_.end(), {0x21, 0xFF, 11});
    Append("NETSCAPE2.0");
    b_.insert(b_.end(), {3, 1});
    Word(Loops);
    b_.push_back(0);
    return *this;
  }
  GifBuilder& Comment(const std::string& Text) {
    b_.insert(b_.end(), {0x21, 0xFE});
    const Bytes t(Text.begin(), Text.end());
    Raw(SubBlocks(t));
    return *this;
  }
  // An image descriptor and its table, without data.
  GifBuilder& Descriptor(std::uint16_t L, std::uint16_t T, std::uint16_t W, std::uint16_t H,
                         const std::vector<Rgb>& Local = {}, bool Interlaced = false) {
    b_.push_back(0x2C);
    Word(L);
    Word(T);
    Word(W);
    Word(H);
    std::uint8_t flags = Interlaced ? 0x40 : 0;
    if (!Local.empty()) flags = static_cast<std::uint8_t>(flags | 0x80 | TableBits(Local.size()));
    b_.push_back(flags);
    Table(Local);
    return *this;
  }
  // A whole image: Values in data order (row order, or interlace order when
  // Interlaced), LZW-encoded.
  GifBuilder& Image(std::uint16_t L, std::uint16_t T, std::uint16_t W, std::uint16_t H,
                    const std::vector<std::uint16_t>& Values, unsigned MinCodeSize = 8,
                    const std::vector<Rgb>& Local = {}, bool Interlaced = false, LzwOptions Opt = {}) {
    Descriptor(L, T, W, H, Local, Interlaced);
    b_.push_back(static_cast<std::uint8_t>(MinCodeSize));
    Raw(SubBlocks(LzwEncode(Values, MinCodeSize, Opt)));
    return *this;
  }
  GifBuilder& Trailer() {
    b_.push_back(0x3B);
    return *this;
  }
  GifBuilder& Raw(const Bytes& Data) {
    b_.insert(b_.end(), Data.begin(), Data.end());
    return *this;
  }
  GifBuilder& Byte(std::uint8_t V) {
    b_.push_back(V);
    return *this;
  }
  const Bytes& Get() const { return b_; }

 private:
  void Append(const std::string& S) { b_.insert(b_.end(), S.begin(), S.end()); }
  void Word(std::uint16_t V) {
    b_.push_back(static_cast<std::uint8_t>(V & 0xFF));
    b_.push_back(static_cast<std::uint8_t>(V >> 8));
  }
  void Table(const std::vector<Rgb>& T) {
    for (const Rgb& c : T) b_.insert(b_.end(), {c.r, c.g, c.b});
  }
  Bytes b_;
};

// A palette of n distinct colours: entry i is (i, 255 - i, i * 7 mod 256).
inline std::vector<Rgb> Palette(std::size_t N) {
  std::vector<Rgb> p(N);
  for (std::size_t i = 0; i < N; ++i)
    p[i] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)};
  return p;
}

}  // namespace ksv::test
