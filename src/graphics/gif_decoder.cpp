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
// The output is pixels, not indices: a root value is turned into its pixel
// through a colour lookup when it is emitted, and longer strings are copies
// of pixels already made. The pixels go to an output buffer in data order
// and are then copied row by row into the frame (remapping interlaced rows).
// The result is the same as decoding value by value into the frame: a frame
// gets the first width * height values of its data, and a value equal to the
// transparent index or outside the colour table leaves its pixel transparent.
//
// Every length in a GIF is 16 bits, so a few bytes can ask for gigabytes of
// pixels. A load therefore has a budget of pixels (see MaxPixels): the
// screen, each frame and the growth of the output buffer are claimed against
// it before their memory is taken, so peak memory stays within the budget
// plus what does not grow with the picture (tables, the input's own bytes).
//
// Lenient choices: what this decoder does where a stream is damaged or
// where the GIF format leaves the reader free. Each one is made in one place
// below, and the tests pin each one.
// - A graphic control extension with a delay of 0 keeps the delay in force
//   (100 ms before any was set); its disposal and transparency still apply.
// - A graphic control state applies to every later image until another
//   extension changes it; nothing resets it.
// - A graphic control block shorter than 4 bytes changes nothing.
// - A header is any stream beginning "GIF"; the version is not examined.
//   A stream too short for the header and screen descriptor is no GIF.
// - A stream without a trailer is complete when it ends after a block.
// - A structure cut short by the end of the stream (a colour table, an image
//   descriptor, an extension) is dropped with the rest of the stream; a cut
//   colour table keeps the entries present.
// - Image data cut short ends where the bytes end; the frame keeps what was
//   decoded and the missing pixels stay transparent.
// - Data that does not begin with a clear code is decoded with root 0 as
//   the code before its first, so that the first code still makes an entry.
// - A minimum code size of 12 or more leaves no room for the clear code in
//   a 4096-entry table: the frame stays transparent.
// - A code beyond the next free entry ends the image (damaged data); the
//   frame keeps what was decoded.
// - A full code table (4096 entries) without a clear code is frozen: codes
//   go on being decoded with the table as it is until a clear code comes.
// - After a clear code, a first code that is not a root ends the image: an
//   undefined entry there would have to be its own prefix.
// - Values past width * height are dropped, and the image's decoding stops.
// - A colour index at or past the colour table's length, or the
//   transparent index, leaves its pixel transparent; so does every value of
//   an image without any colour table.
// - A background colour index outside the global table gives background 0.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KSV_GIF_SSE2 1
#else
#define KSV_GIF_SSE2 0
#endif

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

// Copies Len pixels from Src to Dst in whole 16-byte chunks: the source
// ends before the destination starts, so the pixels read past the run's end
// only land past the run's end, where the next string (or the slack) goes.
inline void CopyRun(TMemPixel* Dst, const TMemPixel* Src, std::uint32_t Len) {
  auto* d = reinterpret_cast<unsigned char*>(Dst);
  const auto* s = reinterpret_cast<const unsigned char*>(Src);
  const std::size_t bytes = static_cast<std::size_t>(Len) * sizeof(TMemPixel);
  // Each chunk goes through a register-sized temporary: the chunk may
  // overlap the destination beyond the run.
  for (std::size_t i = 0; i < bytes; i += 16) {
    unsigned char chunk[16];
    std::memcpy(chunk, s + i, 16);
    std::memcpy(d + i, chunk, 16);
  }
}

// Decodes the LZW data into Scratch (which holds kSideArea pixels, then
// Cap + kSlack pixels of output) and returns how many pixels of the output
// count, at most Cap. Each value is turned into its pixel through Lookup as
// it first appears (a root code); longer strings are copies of pixels
// already written, so the colour lookup costs once per code, not once per
// pixel. Decoding ends at the end code, at the end of the data (a code that
// the data ends inside of is not used), at a code beyond the next free entry
// (damaged data), or once Cap pixels have come; later values could not
// change the frame. A full table and a first code after a clear that is
// not a root are handled as the lenient choices at the top of this file say.
std::size_t DecodeLzw(const std::uint8_t* Data, std::size_t DataBits, unsigned MinCodeSize, const TMemPixel* Lookup,
                      TMemPixel* Scratch, std::size_t Cap, TLzwTables& Tab) {
  const std::uint32_t clearCode = 1u << MinCodeSize;
  const std::uint32_t endCode = clearCode + 1;
  std::uint32_t next = clearCode + 2;
  unsigned size = MinCodeSize + 1;
  std::uint32_t mask = (1u << size) - 1;
  std::uint64_t bitPos = 0;

  TMemPixel* const out = Scratch + kSideArea;
  TMemPixel* o = out;
  TMemPixel* const outEnd = out + Cap;

  // The previous code's string, where it was last written. Before any code
  // the previous code is root 0, whose string is kept in the side area; an
  // entry made from it has its second value stored there too.
  Scratch[0] = Lookup[0];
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
      *o = Lookup[code];
      prevPos = static_cast<std::uint32_t>(o - Scratch);
      prevLen = 1;
      o += 1;
    } else if (code < next) {
      TMemPixel* const dst = o;
      std::uint32_t len;
      TMemPixel first;
      if (code < clearCode) {
        first = Lookup[code];
        *o = first;
        len = 1;
      } else {
        const TMemPixel* src = Scratch + Tab.Pos[code];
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
      const TMemPixel* src = Scratch + prevPos;
      const TMemPixel first = *src;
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

// Pixels the decoder's output buffer holds for an image of Cap pixels.
constexpr std::uint64_t OutputLength(std::uint64_t Cap) { return kSideArea + Cap + kSlack; }

// A buffer of pixels that is never cleared: the decoder writes every pixel
// it later reads. Growing it drops what it held first, so the two are never
// held at once, and it never holds more than was claimed for it.
class TPixelBuffer {
 public:
  TMemPixel* Data() { return FData.get(); }
  std::size_t Size() const { return FSize; }
  void GrowTo(std::size_t N) {
    if (FSize >= N) return;
    FData.reset();
    FSize = 0;
    // TMemPixel is an aggregate of bytes, so raw storage holds its objects
    // without construction.
    FData.reset(static_cast<TMemPixel*>(std::malloc(N * sizeof(TMemPixel))));
    if (!FData) throw EOutOfMemory("TAnimatedGif: Not enough memory");
    FSize = N;
  }

 private:
  struct TFree {
    void operator()(TMemPixel* P) const { std::free(P); }
  };
  std::unique_ptr<TMemPixel, TFree> FData;
  std::size_t FSize = 0;
};

struct TDecodeScratch {
  std::vector<std::uint8_t> Data;
  TPixelBuffer Output;  // the decoded pixels in data order
  std::vector<std::int32_t> Rows;
  std::vector<TMemPixel> Lookup;
  TLzwTables Tables;
};

// Copies N pixels into a frame. The frame is not read again until it is
// composed, after the whole stream is decoded, so on SSE2 the stores go
// around the cache: they neither evict the decoder's working set nor read
// the frame's memory in first.
inline void CopyToFrame(TMemPixel* Dst, const TMemPixel* Src, std::size_t N) {
  std::size_t i = 0;
#if KSV_GIF_SSE2
  for (; i < N && (reinterpret_cast<std::uintptr_t>(Dst + i) & 15) != 0; ++i) Dst[i] = Src[i];
  for (; i + 4 <= N; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i)));
#endif
  for (; i < N; ++i) Dst[i] = Src[i];
}

// Places the decoded pixels, in data order, on the frame's rows; rows that
// the data did not reach, and the rest of a row it ended in, are transparent.
void WriteRows(TMemBitmap& Frame, const TMemPixel* Pixels, std::size_t Produced,
               const std::vector<std::int32_t>& Rows) {
  const std::size_t w = static_cast<std::size_t>(Frame.Width());
  const std::int32_t h = Frame.Height();
  TMemPixel* const base = Frame.Data();
  std::size_t k = 0;
  for (std::int32_t r = 0; r < h; ++r) {
    TMemPixel* row = base + static_cast<std::size_t>(Rows[static_cast<std::size_t>(r)]) * w;
    const std::size_t n = std::min(w, Produced > k ? Produced - k : 0);
    CopyToFrame(row, Pixels + k, n);
    std::fill(row + n, row + w, MemPixelTransparent);
    k += w;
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
  // Missing data, or a minimum code size of 12 or more: a transparent frame.
  if (minCodeSize < 0 || minCodeSize >= static_cast<int>(kMaxCodeBits) || cap == 0) {
    Frame.Fill(MemPixelTransparent);
    return;
  }
  const unsigned m = static_cast<unsigned>(minCodeSize);
  const std::size_t dataBits = (S.Data.size() - 8) * 8;

  // Colour lookup over every root value the data can hold.
  S.Lookup.assign(std::size_t{1} << std::max(m, 8u), MemPixelTransparent);
  for (std::size_t v = 0; v < Table.size() && v < S.Lookup.size(); ++v)
    if (static_cast<std::int32_t>(v) != TransparentIndex) S.Lookup[v] = Table[v];

  BuildRowMap(static_cast<std::int32_t>(h), Interlaced, S.Rows);
  S.Output.GrowTo(static_cast<std::size_t>(OutputLength(cap)));
  const std::size_t produced = DecodeLzw(S.Data.data(), dataBits, m, S.Lookup.data(), S.Output.Data(), cap, S.Tables);
  WriteRows(Frame, S.Output.Data() + kSideArea, produced, S.Rows);
#if KSV_GIF_SSE2
  _mm_sfence();  // the frame's streamed stores are ordered before anything later
#endif
}

// Pixels the output buffer must grow by before an image's data is decoded;
// nothing when the data will not be decoded (see the minimum code size, the
// byte that follows the image's descriptor and table).
std::uint64_t OutputGrowth(const TByteCursor& Cur, std::uint64_t Cap, const TDecodeScratch& S) {
  if (Cur.AtEnd() || Cap == 0) return 0;
  if (Cur.Data[Cur.Pos] >= kMaxCodeBits) return 0;
  const std::uint64_t need = OutputLength(Cap);
  const std::uint64_t have = S.Output.Size();
  return need > have ? need - have : 0;
}

// The bytes one load decodes: the stream's from its position on, straight
// from a memory stream's own buffer or else read once. However the load
// ends, the stream is left just after the last byte the decoder consumed, so
// bytes after the trailer stay unread.
class TGifInput {
 public:
  explicit TGifInput(TStream& Stream) : FStream(Stream), FStart(Stream.Position()) {
    const std::span<const std::uint8_t> bytes = Bytes();
    FCur = TByteCursor{bytes.data(), bytes.size(), 0};
  }
  ~TGifInput() {
    // While an error passes on, a stream that also fails to seek must not
    // replace that error.
    if (FDone) return;
    try {
      Place();
    } catch (...) {
    }
  }
  TGifInput(const TGifInput&) = delete;
  TGifInput& operator=(const TGifInput&) = delete;

  TByteCursor& Cursor() { return FCur; }
  // Places the stream after a load that succeeded; a failing seek passes on.
  void Finish() {
    FDone = true;
    Place();
  }

 private:
  std::span<const std::uint8_t> Bytes() {
    if (auto* mem = dynamic_cast<TMemoryStream*>(&FStream)) return FromStart(mem->Bytes());
    if (auto* view = dynamic_cast<TBytesStream*>(&FStream)) return FromStart(view->Bytes());
    const std::int64_t size = FStream.Size();
    if (size > FStart) {
      FCopy.resize(static_cast<std::size_t>(size - FStart));
      std::size_t got = 0;
      while (got < FCopy.size()) {
        const std::size_t n = FStream.Read(FCopy.data() + got, FCopy.size() - got);
        if (n == 0) break;
        got += n;
      }
      FCopy.resize(got);
    }
    return FCopy;
  }
  std::span<const std::uint8_t> FromStart(std::span<const std::uint8_t> All) const {
    const std::size_t from = FStart <= 0 ? 0 : std::min(static_cast<std::size_t>(FStart), All.size());
    return All.subspan(from);
  }
  void Place() { FStream.SetPosition(FStart + static_cast<std::int64_t>(std::min(FCur.Pos, FCur.Size))); }

  TStream& FStream;
  const std::int64_t FStart;
  std::vector<std::uint8_t> FCopy;  // the bytes of a stream without a buffer
  TByteCursor FCur;
  bool FDone = false;
};

// The header and the logical screen descriptor. A stream too short to hold
// both is no GIF stream either.
struct TScreenDescriptor {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t Flags = 0;
  std::uint8_t BackgroundIndex = 0;
  bool HasGlobalTable() const { return (Flags & 0x80) != 0; }
  std::size_t GlobalTableSize() const { return std::size_t{1} << ((Flags & 7) + 1); }
};

TScreenDescriptor ReadScreen(TByteCursor& Cur) {
  std::uint8_t header[13];
  if (Cur.Remaining() < 3 || std::memcmp(Cur.Data, "GIF", 3) != 0 || !Cur.Read(header, 13))
    throw Exception("TAnimatedGif: invalid header");
  return TScreenDescriptor{Word(header + 6), Word(header + 8), header[10], header[11]};
}

// What the last graphic control extension set; it applies to every later
// image until another one changes it.
struct TGraphicControl {
  std::int32_t TransparentIndex = -1;
  std::int32_t DelayMs = 100;
  TGifDisposal Disposal = gdRestoreBackground;
};

// One extension, after its introducer, to the end of its sub-blocks. Only a
// graphic control extension changes anything, and only one whose block
// holds at least 4 bytes; a delay of 0 keeps the delay in force.
void ReadExtension(TByteCursor& Cur, TGraphicControl& Control) {
  const int label = Cur.ReadByte();
  if (label < 0) return;
  if (label == 0xF9) {
    const int blockSize = Cur.ReadByte();
    if (blockSize < 0) return;
    if (blockSize >= 4) {
      std::uint8_t gce[4];
      if (!Cur.Read(gce, 4)) return;
      Control.TransparentIndex = (gce[0] & 1) ? gce[3] : -1;
      const std::int32_t delay = Word(gce + 1);
      if (delay != 0) Control.DelayMs = delay * 10;
      Control.Disposal = static_cast<TGifDisposal>((gce[0] >> 2) & 7);
      Cur.Skip(static_cast<std::size_t>(blockSize - 4));
    } else {
      Cur.Skip(static_cast<std::size_t>(blockSize));
    }
  }
  SkipSubBlocks(Cur);
}

// Reads the images of one load into frames, claiming each against the
// load's budget before its memory is taken.
class TImageReader {
 public:
  TImageReader(const TPalette& GlobalTable, std::uint64_t ScreenPixels, TPixelBudget& Budget)
      : FGlobalTable(GlobalTable), FScreenPixels(ScreenPixels), FBudget(Budget) {}

  // One image, after its introducer: descriptor, local colour table, data.
  // An image whose descriptor the stream ends inside of is dropped.
  void ReadImage(TByteCursor& Cur, const TGraphicControl& Control) {
    std::uint8_t desc[9];
    if (!Cur.Read(desc, 9)) return;
    const std::int32_t left = Word(desc);
    const std::int32_t top = Word(desc + 2);
    const std::int32_t width = Word(desc + 4);
    const std::int32_t height = Word(desc + 6);
    const std::uint8_t flags = desc[8];
    TPalette localTable;
    if (flags & 0x80) localTable = ReadColorTable(Cur, std::size_t{1} << ((flags & 7) + 1));
    const TPalette& table = localTable.empty() ? FGlobalTable : localTable;

    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
    std::uint64_t claim = kFrameBookkeeping + pixels + OutputGrowth(Cur, pixels, FScratch);
    // A frame that restores the previous screen makes the player keep a
    // copy of the screen.
    if (Control.Disposal == gdRestorePrevious && !FRestoreClaimed) claim += FScreenPixels;
    FBudget.Claim(claim);
    if (Control.Disposal == gdRestorePrevious) FRestoreClaimed = true;

    TGifSubImage frame;
    frame.FrameBitmap.reset(new TMemBitmap(width, height));
    frame.Offset = TPoint{left, top};
    frame.DelayMs = Control.DelayMs;
    frame.Disposal = Control.Disposal;
    frame.TransparentPixel =
        Control.TransparentIndex >= 0 && static_cast<std::size_t>(Control.TransparentIndex) < table.size()
            ? table[static_cast<std::size_t>(Control.TransparentIndex)]
            : MemPixelTransparent;
    TMemBitmap& bitmap = *frame.FrameBitmap;
    FFrames.push_back(std::move(frame));
    DecodeImageData(Cur, bitmap, table, Control.TransparentIndex, (flags & 0x40) != 0, FScratch);
  }

  TGifSubImageArray& Frames() { return FFrames; }

 private:
  const TPalette& FGlobalTable;
  const std::uint64_t FScreenPixels;
  TPixelBudget& FBudget;
  bool FRestoreClaimed = false;
  TGifSubImageArray FFrames;
  TDecodeScratch FScratch;
};

}  // namespace

// The screen first (header, screen descriptor, global colour table), then
// block by block to the trailer: extensions, which may set the graphic
// control for later images, and images, each decoded into a frame. The
// screen's size and background colour are kept as soon as they are read, so
// a load that fails later leaves them.
void TAnimatedGif::ReadGif(TStream& Stream) {
  FGifBackground = 0;
  FScreenWidth = 0;
  FScreenHeight = 0;
  TGifInput input(Stream);
  TByteCursor& cur = input.Cursor();

  const TScreenDescriptor screen = ReadScreen(cur);
  FScreenWidth = screen.Width;
  FScreenHeight = screen.Height;
  TPalette globalTable;
  if (screen.HasGlobalTable()) {
    globalTable = ReadColorTable(cur, screen.GlobalTableSize());
    if (screen.BackgroundIndex < globalTable.size())
      FGifBackground = MemPixelToColor(globalTable[screen.BackgroundIndex]);
  }

  // The player composes into a screen of this size.
  const std::uint64_t screenPixels = std::uint64_t{static_cast<std::uint32_t>(FScreenWidth)} *
                                     static_cast<std::uint32_t>(FScreenHeight);
  TPixelBudget budget(FMaxPixels);
  budget.Claim(screenPixels);

  TGraphicControl control;
  TImageReader images(globalTable, screenPixels, budget);
  for (;;) {
    const int introducer = cur.ReadByte();
    if (introducer < 0) break;  // the stream ends where a block could start
    if (introducer == 0x21) {
      ReadExtension(cur, control);
    } else if (introducer == 0x2C) {
      images.ReadImage(cur, control);
    } else if (introducer == 0x3B) {
      break;
    } else {
      throw Exception("TAnimatedGif: unexpected block type");
    }
    if (cur.AtEnd()) break;
  }
  input.Finish();
  StoreFrames(images.Frames());
}

}  // namespace ksv
