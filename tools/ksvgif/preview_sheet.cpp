/*
 * Lays out and paints the contact sheet, and converts bitmaps to and from PNG through stb, whose
 * image code is compiled here. LayOutSheet only computes sizes, so a caller can weigh them against
 * its pixel budget before NewSheet allocates anything; PutCell then paints one frame at a time and
 * must get the same layout. The background is made once at cell size and copied for each cell.
 * Functions that return a plain TMemBitmap pointer hand its ownership to the caller.
 */
#include "preview_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/errors.h"

#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <stb/stb_easy_font.h>

namespace ksv {

namespace {

constexpr int kCaptionLine = 12;  // a line of the caption font, unscaled

// Write callback for stb: Context is the vector that EncodePng passes in, and each piece is added
// at its end.
void AppendBytes(void* Context, void* Data, int Size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(Context);
  const auto* p = static_cast<const std::uint8_t*>(Data);
  out->insert(out->end(), p, p + Size);
}

// Ties to even, as every pixel count in this project is rounded.
int RoundEven(double V) { return static_cast<int>(std::nearbyint(V)); }

int CaptionWidth(const std::string& Text) {
  // The font functions take a non-const char pointer, hence the copy here and in DrawText.
  std::string t = Text;
  return stb_easy_font_width(t.data());
}

// Draws Text with its top left at (X, Y), each font pixel Scale pixels wide.
void DrawText(TMemBitmap& Bitmap, int X, int Y, int Scale, const std::string& Text, TMemPixel Color) {
  std::string t = Text;
  // About 270 bytes a character, says the font.
  std::vector<char> vertices(t.size() * 300 + 64);
  // The font stops adding quads when the buffer is full, so a buffer too small would cost parts of
  // the text.
  const int quads = stb_easy_font_print(0, 0, t.data(), nullptr, vertices.data(), static_cast<int>(vertices.size()));
  // Mirrors the font's vertex format: three floats and four colour bytes. Padding would shift
  // every later vertex, which the assertion rules out.
  struct Vertex {
    float x, y, z;
    unsigned char color[4];
  };
  static_assert(sizeof(Vertex) == 16);
  for (int q = 0; q < quads; ++q) {
    Vertex v[4];
    // Copied out because the char buffer holds raw bytes, not Vertex objects.
    std::memcpy(v, vertices.data() + static_cast<std::size_t>(q) * sizeof v, sizeof v);
    // Each quad is an upright rectangle; its corners come in drawing order.
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int k = 1; k < 4; ++k) {
      x0 = std::min(x0, v[k].x);
      x1 = std::max(x1, v[k].x);
      y0 = std::min(y0, v[k].y);
      y1 = std::max(y1, v[k].y);
    }
    // Edges are rounded after scaling, and the right and bottom ones are exclusive, so quads that
    // share an edge neither overlap nor leave a gap. At Scale 2, a quad from x 3 to 4 fills
    // columns X + 6 and X + 7.
    const int left = X + RoundEven(x0 * Scale), right = X + RoundEven(x1 * Scale);
    const int top = Y + RoundEven(y0 * Scale), bottom = Y + RoundEven(y1 * Scale);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Bitmap.SetMemPixel(x, y, Color);
  }
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const TMemBitmap& Bitmap) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  if (w <= 0 || h <= 0) throw std::runtime_error("a PNG cannot hold a picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels");
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  const TMemPixel* p = Bitmap.Data();
  // Copied member by member, as stb expects the bytes in the order red, green, blue, alpha.
  for (std::size_t i = 0; i < static_cast<std::size_t>(Bitmap.PixelCount()); ++i) {
    rgba[i * 4 + 0] = p[i].red;
    rgba[i * 4 + 1] = p[i].green;
    rgba[i * 4 + 2] = p[i].blue;
    rgba[i * 4 + 3] = p[i].alpha;
  }
  std::vector<std::uint8_t> png;
  // The last argument is the distance between rows in bytes; the rows are packed, so it is w * 4.
  if (!stbi_write_png_to_func(AppendBytes, &png, w, h, 4, rgba.data(), w * 4) || png.empty())
    throw std::runtime_error("cannot encode a PNG of " + std::to_string(w) + "x" + std::to_string(h) + " pixels");
  return png;
}

TMemBitmap* DecodePng(const std::vector<std::uint8_t>& Bytes, const std::string& Name, std::uint64_t MaxPixels) {
  // stb takes the length as an int, so the size is checked before it is narrowed.
  if (Bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::runtime_error("cannot read picture " + Name + ": too large a file");
  const int size = static_cast<int>(Bytes.size());
  int w = 0, h = 0, channels = 0;
  // Reads the size without decoding the pixels, so that the budget is applied before memory is
  // taken for them.
  if (!stbi_info_from_memory(Bytes.data(), size, &w, &h, &channels) || w <= 0 || h <= 0)
    throw std::runtime_error("cannot read picture " + Name + ": not a PNG file");
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > MaxPixels)
    throw std::runtime_error("Image too big: picture " + Name + " of " + std::to_string(w) + "x" + std::to_string(h) +
                             " pixels is more than the pixel budget of " + std::to_string(MaxPixels) + " (see --max-pixels)");
  // The 4 asks for RGBA whatever the file holds; channels still reports the file's own count.
  unsigned char* rgba = stbi_load_from_memory(Bytes.data(), size, &w, &h, &channels, 4);
  if (!rgba) throw std::runtime_error("cannot read picture " + Name + ": " + stbi_failure_reason());
  TMemBitmap* b = nullptr;
  // stb's buffer has no owner object, so it must be freed by hand if the bitmap cannot be created.
  try {
    b = new TMemBitmap(w, h);
  } catch (...) {
    stbi_image_free(rgba);
    throw;
  }
  TMemPixel* d = b->Data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(b->PixelCount()); ++i)
    d[i] = TMemPixel{rgba[i * 4 + 2], rgba[i * 4 + 1], rgba[i * 4 + 0], rgba[i * 4 + 3]};
  stbi_image_free(rgba);
  return b;
}

namespace {

void ScaledSize(const TMemBitmap& Picture, int W, int H, int& SW, int& SH) {
  // Scales the picture by the same factor that takes the design's animation rectangle to the cell,
  // each side by itself because the animation is stretched. The minimum of 1 keeps a tiny cell
  // from asking for an empty picture.
  SW = std::max(1, RoundEven(static_cast<double>(Picture.Width()) * W / kDesignAnimationSize));
  SH = std::max(1, RoundEven(static_cast<double>(Picture.Height()) * H / kDesignAnimationSize));
}

}  // namespace

std::uint64_t ScaledBackgroundPixels(const TMemBitmap& Picture, int W, int H) {
  int sw = 0, sh = 0;
  // Uses the same size function as BackgroundUnderAnimation, so the pixels counted are those later
  // allocated.
  ScaledSize(Picture, W, H, sw, sh);
  return static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh);
}

TMemBitmap* BackgroundUnderAnimation(const TMemBitmap& Picture, int W, int H) {
  int sw = 0, sh = 0;
  ScaledSize(Picture, W, H, sw, sh);
  // Lies underneath so that it shows where the picture is transparent or does not reach.
  TMemBitmapRef out(Checkerboard(W, H));
  // For a scaled width of 1680 and W = 256 the picture goes to x = -712, which shows its middle;
  // for a width of 100 it goes to x = 78.
  const TMemBitmapRef scaled(Picture.Resample(sw, sh));
  // The crop is centred; where the picture is smaller, it is centred in the
  // crop instead.
  out->PutImage(-((sw - W) / 2), -((sh - H) / 2), *scaled, pimBlend);
  return out.release();
}

TMemBitmap* Checkerboard(int W, int H) {
  TMemBitmapRef b(new TMemBitmap(W, H));
  for (int y = 0; y < H; ++y) {
    TMemPixel* row = b->Scanline(y);
    // Squares of 8 pixels: (8, 0) sums to 1 and is dark, (8, 8) sums to 2 and is light.
    for (int x = 0; x < W; ++x) row[x] = ((x / 8 + y / 8) % 2) ? kCheckerDark : kCheckerLight;
  }
  return b.release();
}

// Cells run row by row in play order: with 3 columns, index 4 is in column 1 of row 1, counting
// from 0.
int TSheetLayout::Left(int Index) const { return kSheetGap + (Index % Columns) * SlotWidth; }
int TSheetLayout::Top(int Index) const { return kSheetGap + (Index / Columns) * SlotHeight; }

TSheetLayout LayOutSheet(int CellWidth, int CellHeight, const std::vector<std::string>& Captions) {
  TSheetLayout l;
  l.CellWidth = CellWidth;
  l.CellHeight = CellHeight;
  // Captions grow with large frames so they stay legible beside them.
  l.TextScale = CellWidth >= 256 ? 2 : 1;
  int caption = 0;
  for (const std::string& c : Captions) caption = std::max(caption, CaptionWidth(c) * l.TextScale);
  // The widest caption widens every slot, so no caption runs into its neighbour. Each slot
  // includes the gap after it; the first gap is added in Left, Top and the totals.
  l.SlotWidth = std::max(CellWidth, caption) + kSheetGap;
  l.SlotHeight = CellHeight + kCaptionLine * l.TextScale + kSheetGap;
  const int n = static_cast<int>(Captions.size());
  // A grid close to square: 5 captions give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows. At
  // least one column avoids a division by zero when there are no captions.
  l.Columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
  l.Rows = (n + l.Columns - 1) / l.Columns;
  // Multiplied in 64 bits, as many wide slots can exceed an int; NewSheet refuses such a sheet
  // before narrowing.
  l.Width = kSheetGap + std::int64_t{l.Columns} * l.SlotWidth;
  l.Height = kSheetGap + std::int64_t{l.Rows} * l.SlotHeight;
  return l;
}

TMemBitmap* NewSheet(const TSheetLayout& Layout) {
  if (Layout.Width > std::numeric_limits<std::int32_t>::max() || Layout.Height > std::numeric_limits<std::int32_t>::max()) throw EOutOfMemory("Image too big");
  TMemBitmapRef sheet(new TMemBitmap(static_cast<std::int32_t>(Layout.Width), static_cast<std::int32_t>(Layout.Height)));
  sheet->Fill(kSheetColor);
  return sheet.release();
}

void PutCell(TMemBitmap& Sheet, const TSheetLayout& Layout, int Index, const TMemBitmap& Background,
             const TMemBitmap& Screen, const std::string& Caption) {
  // Painted on a copy, because the same background serves the other frames too.
  TMemBitmapRef cell(Background.Duplicate());
  // As the splash paints it: opaque pixels replace the background, partly
  // transparent ones (from scaling) are blended onto it.
  cell->PutImage(0, 0, Screen, pimBlend);
  const int left = Layout.Left(Index), top = Layout.Top(Index);
  Sheet.PutImage(left, top, *cell, pimCopy);
  // The caption starts two font pixels below the cell, within the line that SlotHeight reserves.
  DrawText(Sheet, left, top + Layout.CellHeight + 2 * Layout.TextScale, Layout.TextScale, Caption, kCaptionColor);
}

}  // namespace ksv
