// The GIF stream decoder of TAnimatedGif.
//
// The stream is read as one run of bytes (straight from a memory stream's
// buffer when it has one) and every length and index in it is treated as
// untrusted: a structure that the bytes end inside of is dropped, and
// nothing is read outside the bytes present.
//
// Image data is decoded with a table-driven LZW: each table entry records
// where its string was last written and how long it is, so a code is emitted
// by copying that run instead of walking prefix links one value at a time.
// Values go to an index buffer in data order; the rows are then translated
// through a colour lookup into the frame (remapping interlaced rows). The
// result is the same as decoding value by value into the frame: a frame gets
// the first width * height values of its data, and a value equal to the
// transparent index or outside the colour table leaves its pixel transparent.
//
// Every length in a GIF is 16 bits, so a few bytes can ask for gigabytes of
// pixels. A load therefore has a budget of pixels (see MaxPixels): the
// screen, each frame and the growth of the index buffers are claimed against
// it before their memory is taken, so peak memory stays within the budget
// plus what does not grow with the picture (tables, the input's own bytes).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/errors.h"
#include "graphics/animated_gif.h"

namespace ksv {

namespace {

constexpr std::uint32_t kTableSize = 4096;
constexpr std::uint32_t kMaxCodeBits = 12;
// Room before the output for the one string that is not in the output (see
// DecodeLzw) and after it for a string that runs past the frame's end.
constexpr std::size_t kSideArea = 32;
constexpr std::size_t kSlack = kTableSize + 64;

// Sequential reads over the stream's bytes. The position may pass the end,
// as a seek may; reads there deliver nothing.
struct TByteCursor {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Pos = 0;

  bool AtEnd() const { return Pos >= Size; }
  std::size_t Remaining() const { return Pos < Size ? Size - Pos : 0; }
  // -1 at the end.
  int ReadByte() { return Pos < Size ? Data[Pos++] : -1; }
  // All Count bytes or none: a structure cut short by the end of the stream
  // is dropped and the position goes to the end.
  bool Read(std::uint8_t* Out, std::size_t Count) {
    if (Remaining() < Count) {
      Pos = std::max(Pos, Size);
      return false;
    }
    std::memcpy(Out, Data + Pos, Count);
    Pos += Count;
    return true;
  }
  void Skip(std::size_t Count) { Pos += Count; }
};

std::uint16_t Word(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | (P[1] << 8)); }

// A colour table of Count entries; an entry the stream ends inside of is
// dropped with the rest.
TPalette ReadColorTable(TByteCursor& Cur, std::size_t Count) {
  TPalette table;
  const std::size_t present = std::min(Count, Cur.Remaining() / 3);
  table.resize(present);
  for (std::size_t i = 0; i < present; ++i) {
    const std::uint8_t* p = Cur.Data + Cur.Pos + i * 3;
    table[i] = TMemPixel{p[2], p[1], p[0], 255};
  }
  Cur.Pos += present * 3;
  if (present < Count) Cur.Pos = std::max(Cur.Pos, Cur.Size);
  return table;
}

void SkipSubBlocks(TByteCursor& Cur) {
  for (;;) {
    const int n = Cur.ReadByte();
    if (n <= 0) return;  // terminator, or the stream ended
    Cur.Skip(static_cast<std::size_t>(n));
    if (Cur.AtEnd()) return;
  }
}

// Collects an image's data sub-blocks into one run, consuming them and
// their terminator. A sub-block cut short ends the data at its last byte
// present; a missing length byte counts as the terminator. Eight zero bytes
// follow the data so that codes can be read with whole-word loads.
void GatherSubBlocks(TByteCursor& Cur, std::vector<std::uint8_t>& Out) {
  Out.clear();
  for (;;) {
    const int n = Cur.ReadByte();
    if (n <= 0) break;
    const std::size_t take = std::min(static_cast<std::size_t>(n), Cur.Remaining());
    Out.insert(Out.end(), Cur.Data + Cur.Pos, Cur.Data + Cur.Pos + take);
    Cur.Skip(static_cast<std::size_t>(n));
    if (Cur.AtEnd()) break;
  }
  Out.insert(Out.end(), 8, 0);
}

struct TLzwTables {
  std::uint32_t Pos[kTableSize];  // offset of the entry's string in the scratch
  std::uint16_t Len[kTableSize];
};

template <typename T>
inline void CopyRun(T* Dst, const T* Src, std::uint32_t Len) {
  // Whole 16-byte chunks: the source ends before the destination starts, so
  // the bytes read past the run's end only land past the run's end, where
  // the next string (or the slack) goes.
  auto* d = reinterpret_cast<unsigned char*>(Dst);
  const auto* s = reinterpret_cast<const unsigned char*>(Src);
  const std::size_t bytes = static_cast<std::size_t>(Len) * sizeof(T);
  // Each chunk goes through a register-sized temporary: the chunk may
  // overlap the destination beyond the run.
  for (std::size_t i = 0; i < bytes; i += 16) {
    unsigned char chunk[16];
    std::memcpy(chunk, s + i, 16);
    std::memcpy(d + i, chunk, 16);
  }
}

// Decodes the LZW data into Scratch (which holds kSideArea values, then
// Cap + kSlack values of output) and returns how many values of the output
// count, at most Cap. Decoding ends at the end code, at the end of the data
// (a code that the data ends inside of is not used), at a code beyond the
// next free entry (damaged data), or once Cap values have come; later values
// could not change the frame.
//
// Two cases the plain algorithm leaves open are settled here:
// - a full table (4096 entries) takes no more entries; decoding goes on
//   with the table as it is until a clear code comes;
// - after a clear code the first code must be a root: an undefined entry
//   there would become its own prefix, so it ends the image as damaged.
template <typename T>
std::size_t DecodeLzw(const std::uint8_t* Data, std::size_t DataBits, unsigned MinCodeSize, T* Scratch,
                      std::size_t Cap, TLzwTables& Tab) {
  const std::uint32_t clearCode = 1u << MinCodeSize;
  const std::uint32_t endCode = clearCode + 1;
  std::uint32_t next = clearCode + 2;
  unsigned size = MinCodeSize + 1;
  std::uint32_t mask = (1u << size) - 1;
  std::uint64_t bitPos = 0;

  T* const out = Scratch + kSideArea;
  T* o = out;
  T* const outEnd = out + Cap;

  // The previous code's string, where it was last written. Before any code
  // the previous code is root 0, whose string is kept in the side area; an
  // entry made from it has its second value stored there too.
  Scratch[0] = 0;
  std::uint32_t prevPos = 0;
  std::uint32_t prevLen = 1;

  auto readCode = [&](std::uint32_t& Code) {
    if (bitPos + size > DataBits) return false;
    std::uint64_t w;
    std::memcpy(&w, Data + (bitPos >> 3), 8);
    Code = static_cast<std::uint32_t>(w >> (bitPos & 7)) & mask;
    bitPos += size;
    return true;
  };
  auto grow = [&] {
    ++next;
    size = std::min<unsigned>(static_cast<unsigned>(std::bit_width(next)), kMaxCodeBits);
    mask = (1u << size) - 1;
  };

  std::uint32_t code;
  if (!readCode(code)) return 0;
  for (;;) {
    if (code == endCode) break;
    if (code == clearCode) {
      next = clearCode + 2;
      size = MinCodeSize + 1;
      mask = (1u << size) - 1;
      do {
        if (!readCode(code)) goto done;
      } while (code == clearCode);
      if (code == endCode || code >= next) break;
      *o = static_cast<T>(code);
      prevPos = static_cast<std::uint32_t>(o - Scratch);
      prevLen = 1;
      o += 1;
    } else if (code < next) {
      T* const dst = o;
      std::uint32_t len;
      T first;
      if (code < clearCode) {
        *o = static_cast<T>(code);
        first = static_cast<T>(code);
        len = 1;
      } else {
        const T* src = Scratch + Tab.Pos[code];
        len = Tab.Len[code];
        first = *src;
        CopyRun(o, src, len);
      }
      if (next < kTableSize) {
        if (prevPos == 0) Scratch[1] = first;
        Tab.Pos[next] = prevPos;
        Tab.Len[next] = static_cast<std::uint16_t>(prevLen + 1);
        grow();
      }
      prevPos = static_cast<std::uint32_t>(dst - Scratch);
      prevLen = len;
      o += len;
    } else if (code == next) {
      // The string of the previous code followed by its own first value.
      const T* src = Scratch + prevPos;
      const T first = *src;
      CopyRun(o, src, prevLen);
      o[prevLen] = first;
      const std::uint32_t len = prevLen + 1;
      Tab.Pos[next] = static_cast<std::uint32_t>(o - Scratch);
      Tab.Len[next] = static_cast<std::uint16_t>(len);
      grow();
      prevPos = static_cast<std::uint32_t>(o - Scratch);
      prevLen = len;
      o += len;
    } else {
      break;  // beyond the next free entry: the data is damaged
    }
    if (o >= outEnd) break;
    if (!readCode(code)) break;
  }
done:
  return std::min(static_cast<std::size_t>(o - out), Cap);
}

// Row of the frame that the Index-th row of data fills.
void BuildRowMap(std::int32_t Height, bool Interlaced, std::vector<std::int32_t>& Rows) {
  Rows.clear();
  Rows.reserve(static_cast<std::size_t>(Height));
  if (!Interlaced) {
    for (std::int32_t y = 0; y < Height; ++y) Rows.push_back(y);
    return;
  }
  static constexpr std::int32_t kFirst[4] = {0, 4, 2, 1};
  static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (std::int32_t y = kFirst[pass]; y < Height; y += kStep[pass]) Rows.push_back(y);
}

// What is left of a load's pixel budget.
class TPixelBudget {
 public:
  explicit TPixelBudget(std::uint64_t Max) : FLeft(Max) {}
  void Claim(std::uint64_t Pixels) {
    if (Pixels > FLeft) throw EOutOfMemory("Image too big");
    FLeft -= Pixels;
  }

 private:
  std::uint64_t FLeft;
};

// Pixels (four bytes each) that cover Bytes bytes.
constexpr std::uint64_t PixelsFor(std::uint64_t Bytes) { return (Bytes + 3) / 4; }

// What a frame costs besides its pixels: the bitmap object with its heap
// header, and its record in the frames array, which may be held three times
// over while the array grows.
constexpr std::uint64_t kFrameBookkeeping = PixelsFor(sizeof(TMemBitmap) + 16 + 4 * sizeof(TGifSubImage));

// Index values the decoder holds for an image of Cap pixels.
constexpr std::uint64_t IndexLength(std::uint64_t Cap) { return kSideArea + Cap + kSlack; }

// Gives V exactly N values when it has fewer; what it held is not kept. The
// old buffer goes first, so the two are never held at once, and a buffer
// grown from empty has no spare capacity beyond what was claimed for it.
template <typename T>
void GrowExact(std::vector<T>& V, std::size_t N) {
  if (V.size() >= N) return;
  std::vector<T>().swap(V);
  V.resize(N);
}

struct TDecodeScratch {
  std::vector<std::uint8_t> Data;
  std::vector<std::uint8_t> Index8;    // for minimum code sizes up to 8
  std::vector<std::uint16_t> Index16;  // for 9 to 11
  std::vector<std::int32_t> Rows;
  std::vector<TMemPixel> Lookup;
  TLzwTables Tables;
};

template <typename T>
void WriteRows(TMemBitmap& Frame, const T* Values, std::size_t Produced, const std::vector<std::int32_t>& Rows,
               const TMemPixel* Lookup) {
  const std::int32_t w = Frame.Width();
  const std::int32_t h = Frame.Height();
  TMemPixel* const base = Frame.Data();
  std::size_t k = 0;
  for (std::int32_t r = 0; r < h; ++r) {
    TMemPixel* row = base + static_cast<std::size_t>(Rows[static_cast<std::size_t>(r)]) * static_cast<std::size_t>(w);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(w), Produced > k ? Produced - k : 0);
    const T* v = Values + k;
    for (std::size_t x = 0; x < n; ++x) row[x] = Lookup[v[x]];
    for (std::size_t x = n; x < static_cast<std::size_t>(w); ++x) row[x] = MemPixelTransparent;
    k += static_cast<std::size_t>(w);
  }
}

// Decodes one image's data (from its minimum code size byte to its
// terminator) into Frame, which is not yet filled.
void DecodeImageData(TByteCursor& Cur, TMemBitmap& Frame, const TPalette& Table, std::int32_t TransparentIndex,
                     bool Interlaced, TDecodeScratch& S) {
  const int minCodeSize = Cur.ReadByte();
  if (minCodeSize >= 0) GatherSubBlocks(Cur, S.Data);
  const std::size_t w = static_cast<std::size_t>(Frame.Width());
  const std::size_t h = static_cast<std::size_t>(Frame.Height());
  const std::size_t cap = w * h;
  // A minimum code size of 12 or more has no room for its clear code in a
  // table of 4096 entries: such data is damaged and the frame stays
  // transparent, as does a frame whose data is missing.
  if (minCodeSize < 0 || minCodeSize >= static_cast<int>(kMaxCodeBits) || cap == 0) {
    Frame.Fill(MemPixelTransparent);
    return;
  }
  const unsigned m = static_cast<unsigned>(minCodeSize);
  const std::size_t dataBits = (S.Data.size() - 8) * 8;

  // Colour lookup over every value the data can hold.
  S.Lookup.assign(std::size_t{1} << std::max(m, 8u), MemPixelTransparent);
  for (std::size_t v = 0; v < Table.size() && v < S.Lookup.size(); ++v)
    if (static_cast<std::int32_t>(v) != TransparentIndex) S.Lookup[v] = Table[v];

  BuildRowMap(static_cast<std::int32_t>(h), Interlaced, S.Rows);
  if (m <= 8) {
    GrowExact(S.Index8, static_cast<std::size_t>(IndexLength(cap)));
    const std::size_t produced = DecodeLzw<std::uint8_t>(S.Data.data(), dataBits, m, S.Index8.data(), cap, S.Tables);
    WriteRows(Frame, S.Index8.data() + kSideArea, produced, S.Rows, S.Lookup.data());
  } else {
    GrowExact(S.Index16, static_cast<std::size_t>(IndexLength(cap)));
    const std::size_t produced = DecodeLzw<std::uint16_t>(S.Data.data(), dataBits, m, S.Index16.data(), cap, S.Tables);
    WriteRows(Frame, S.Index16.data() + kSideArea, produced, S.Rows, S.Lookup.data());
  }
}

// Pixels the index buffer for an image must grow by before its data is
// decoded: the minimum code size (the byte that follows the image's
// descriptor and table) chooses the buffer, and only the growth of the
// larger of what it held and what it needs counts.
std::uint64_t IndexGrowth(const TByteCursor& Cur, std::uint64_t Cap, const TDecodeScratch& S) {
  if (Cur.AtEnd() || Cap == 0) return 0;
  const int m = Cur.Data[Cur.Pos];
  if (m >= static_cast<int>(kMaxCodeBits)) return 0;  // such data is not decoded
  const std::uint64_t need = IndexLength(Cap);
  const bool wide = m > 8;
  const std::uint64_t have = wide ? S.Index16.size() : S.Index8.size();
  if (need <= have) return 0;
  const std::uint64_t unit = wide ? sizeof(std::uint16_t) : sizeof(std::uint8_t);
  return PixelsFor(need * unit) - PixelsFor(have * unit);
}

}  // namespace

void TAnimatedGif::ReadGif(TStream& Stream) {
  std::int32_t transparentIndex = -1;
  std::int32_t delayMs = 100;
  std::int32_t disposal = 2;
  FGifBackground = 0;
  FScreenWidth = 0;
  FScreenHeight = 0;

  // The bytes from the stream's position on: a memory stream's own buffer,
  // otherwise read once. The stream is left just after the last byte the
  // decoder consumed, so bytes after the trailer stay unread.
  const std::int64_t start = Stream.Position();
  std::span<const std::uint8_t> bytes;
  std::vector<std::uint8_t> copy;
  auto fromBuffer = [&](std::span<const std::uint8_t> all) {
    const std::size_t from = start <= 0 ? 0 : std::min(static_cast<std::size_t>(start), all.size());
    bytes = all.subspan(from);
  };
  if (auto* mem = dynamic_cast<TMemoryStream*>(&Stream)) {
    fromBuffer(mem->Bytes());
  } else if (auto* view = dynamic_cast<TBytesStream*>(&Stream)) {
    fromBuffer(view->Bytes());
  } else {
    const std::int64_t size = Stream.Size();
    if (size > start) {
      copy.resize(static_cast<std::size_t>(size - start));
      std::size_t got = 0;
      while (got < copy.size()) {
        const std::size_t n = Stream.Read(copy.data() + got, copy.size() - got);
        if (n == 0) break;
        got += n;
      }
      copy.resize(got);
    }
    bytes = copy;
  }
  TByteCursor cur{bytes.data(), bytes.size(), 0};
  struct TPositionGuard {
    TStream& Stream;
    std::int64_t Start;
    const TByteCursor& Cur;
    bool Done = false;
    void Place() { Stream.SetPosition(Start + static_cast<std::int64_t>(std::min(Cur.Pos, Cur.Size))); }
    ~TPositionGuard() {
      // While an error passes on, a stream that also fails to seek must not
      // replace that error.
      if (Done) return;
      try {
        Place();
      } catch (...) {
      }
    }
  } guard{Stream, start, cur};

  // Header and logical screen descriptor. A stream too short to hold both
  // is no GIF stream either.
  std::uint8_t header[13];
  if (cur.Remaining() < 3 || std::memcmp(cur.Data, "GIF", 3) != 0 || !cur.Read(header, 13))
    throw Exception("TAnimatedGif: invalid header");
  FScreenWidth = Word(header + 6);
  FScreenHeight = Word(header + 8);
  const std::uint8_t screenFlags = header[10];
  const std::uint8_t backgroundIndex = header[11];

  TPalette globalTable;
  if (screenFlags & 0x80) {
    globalTable = ReadColorTable(cur, std::size_t{1} << ((screenFlags & 7) + 1));
    if (backgroundIndex < globalTable.size()) FGifBackground = MemPixelToColor(globalTable[backgroundIndex]);
  }

  // The player composes into a screen of this size.
  const std::uint64_t screenPixels = std::uint64_t{static_cast<std::uint32_t>(FScreenWidth)} *
                                     static_cast<std::uint32_t>(FScreenHeight);
  TPixelBudget budget(FMaxPixels);
  budget.Claim(screenPixels);
  bool restoreClaimed = false;

  TGifSubImageArray frames;
  TDecodeScratch scratch;

  auto readExtension = [&] {
    const int label = cur.ReadByte();
    if (label < 0) return;
    if (label == 0xF9) {
      const int blockSize = cur.ReadByte();
      if (blockSize < 0) return;
      if (blockSize >= 4) {
        std::uint8_t gce[4];
        if (!cur.Read(gce, 4)) return;
        transparentIndex = (gce[0] & 1) ? gce[3] : -1;
        const std::int32_t delay = Word(gce + 1);
        if (delay != 0) delayMs = delay * 10;
        disposal = (gce[0] >> 2) & 7;
        cur.Skip(static_cast<std::size_t>(blockSize - 4));
      } else {
        cur.Skip(static_cast<std::size_t>(blockSize));
      }
    }
    SkipSubBlocks(cur);
  };

  auto readImage = [&] {
    std::uint8_t desc[9];
    if (!cur.Read(desc, 9)) return;
    const std::int32_t left = Word(desc);
    const std::int32_t top = Word(desc + 2);
    const std::int32_t width = Word(desc + 4);
    const std::int32_t height = Word(desc + 6);
    const std::uint8_t flags = desc[8];
    TPalette localTable;
    if (flags & 0x80) localTable = ReadColorTable(cur, std::size_t{1} << ((flags & 7) + 1));
    const TPalette& table = localTable.empty() ? globalTable : localTable;

    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
    std::uint64_t claim = kFrameBookkeeping + pixels + IndexGrowth(cur, pixels, scratch);
    // A frame that restores the previous screen makes the player keep a
    // copy of the screen.
    if (disposal == 3 && !restoreClaimed) claim += screenPixels;
    budget.Claim(claim);
    if (disposal == 3) restoreClaimed = true;

    TGifSubImage frame;
    frame.FrameBitmap.reset(new TMemBitmap(width, height));
    frame.Offset = TPoint{left, top};
    frame.DelayMs = delayMs;
    frame.Disposal = disposal;
    frame.TransparentPixel =
        transparentIndex >= 0 && static_cast<std::size_t>(transparentIndex) < table.size()
            ? table[static_cast<std::size_t>(transparentIndex)]
            : MemPixelTransparent;
    TMemBitmap& bitmap = *frame.FrameBitmap;
    frames.push_back(std::move(frame));
    DecodeImageData(cur, bitmap, table, transparentIndex, (flags & 0x40) != 0, scratch);
  };

  for (;;) {
    const int introducer = cur.ReadByte();
    if (introducer < 0) break;  // the stream ends where a block could start
    if (introducer == 0x21) {
      readExtension();
    } else if (introducer == 0x2C) {
      readImage();
    } else if (introducer == 0x3B) {
      break;
    } else {
      throw Exception("TAnimatedGif: unexpected block type");
    }
    if (cur.AtEnd()) break;
  }
  guard.Done = true;
  guard.Place();
  StoreFrames(frames);
}

}  // namespace ksv
