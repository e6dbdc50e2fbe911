// Text of the Win32 backend: GDI fonts, measuring, and drawing a line into a
// surface.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

using platform::FontQuality;
using platform::FontSpec;

namespace {

// Faces the program asks for that Windows itself may lack, with the faces
// Windows ships to take their place, in order of preference, and the family
// that guides GDI's own choice either way. "Arial Narrow" comes with Office,
// not with Windows: where it is missing, the semi-condensed cut of
// Bahnschrift (Windows 10 and later) comes closest in width; failing that,
// Arial at the same height, wider but of the same design.
struct TFaceFallback {
  const wchar_t* Face;
  BYTE PitchAndFamily;
  const wchar_t* Substitute;  // taken when installed
  const wchar_t* Last;        // taken without asking: every Windows has it
};
constexpr TFaceFallback kFaceFallbacks[] = {
    {L"Arial Narrow", FF_SWISS | VARIABLE_PITCH, L"Bahnschrift SemiCondensed", L"Arial"},
};

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Found) {
  *reinterpret_cast<bool*>(Found) = true;
  return 0;  // one is enough
}

// Whether the system has a font family of this name (substitutes that the
// system lists under the name count). The font mapper is asked first: a font
// of that face, selected into a memory DC, names the face it was given, and
// when that is the face asked for, it is there. Only another answer needs
// the list of families. A memory DC serves both: it costs a fraction of a
// screen DC.
bool FaceInstalled(const wchar_t* Face) {
  const ScopedMemoryDC dc;
  if (dc.Get() == nullptr) return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(query.lfFaceName, Face, LF_FACESIZE - 1);
  {
    const ScopedGdiObject<HFONT> font(CreateFontIndirectW(&query));
    const ScopedSelection selected(dc.Get(), font.Get());
    wchar_t given[LF_FACESIZE] = {};
    if (selected.Ok() && GetTextFaceW(dc.Get(), LF_FACESIZE, given) > 0 && _wcsicmp(given, query.lfFaceName) == 0)
      return true;
  }
  bool found = false;
  EnumFontFamiliesExW(dc.Get(), &query, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The face that stands in for a face of the fallback table, and its pitch
// and family; none for any other name. The system is asked once per face of
// the table.
struct TFaceChoice {
  const wchar_t* Face;
  BYTE PitchAndFamily;
};

std::optional<TFaceChoice> FallbackFace(const std::wstring& Name) {
  static SlimLock lock;
  static const wchar_t* chosen[std::size(kFaceFallbacks)] = {};  // per fallback, once asked
  for (std::size_t i = 0; i < std::size(kFaceFallbacks); ++i) {
    const TFaceFallback& fallback = kFaceFallbacks[i];
    if (_wcsicmp(Name.c_str(), fallback.Face) != 0) continue;  // face names ignore case
    const SlimLockHolder guard(lock);
    if (chosen[i] == nullptr) {
      chosen[i] = fallback.Last;
      for (const wchar_t* candidate : {fallback.Face, fallback.Substitute}) {
        if (FaceInstalled(candidate)) {
          chosen[i] = candidate;
          break;
        }
      }
    }
    return TFaceChoice{chosen[i], fallback.PitchAndFamily};
  }
  return std::nullopt;
}

// The system's message font, as dialogs use it, kept from one font to the
// next: every label in the default face asks for it, several times on the
// way to the first picture, and under Wine each answer costs a tenth of a
// millisecond. A window that hears of a change of the settings forgets it.
struct TMessageFont {
  SlimLock Lock;
  std::optional<LOGFONTW> Font;
  unsigned Changes = 0;  // forgotten so often: an answer read across one is not kept
};

TMessageFont& KeptMessageFont() {
  static TMessageFont kept;
  return kept;
}

LOGFONTW MessageFont() {
  TMessageFont& kept = KeptMessageFont();
  unsigned changes = 0;
  {
    const SlimLockHolder guard(kept.Lock);
    if (kept.Font) return *kept.Font;
    changes = kept.Changes;
  }
  LOGFONTW lf{};
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    lf = metrics.lfMessageFont;
    const SlimLockHolder guard(kept.Lock);
    if (kept.Changes == changes) kept.Font = lf;
  } else {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  }
  return lf;
}

HFONT MakeFont(const FontSpec& Spec) {
  LOGFONTW lf{};
  if (Spec.Name.empty()) {
    lf = MessageFont();
  } else {
    const std::wstring name = Widen(Spec.Name);
    const std::optional<TFaceChoice> fallback = FallbackFace(name);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = fallback ? fallback->PitchAndFamily : DEFAULT_PITCH | FF_DONTCARE;
    wcsncpy(lf.lfFaceName, fallback ? fallback->Face : name.c_str(), LF_FACESIZE - 1);
  }
  if (Spec.Height != 0) {
    lf.lfHeight = DpiAware() ? platform::ScaledFontHeight(Spec) : Spec.Height;
    lf.lfWidth = 0;
  } else if (DpiAware() && Spec.PixelsPerInch > 0) {
    // The system's default font comes at the system's DPI; bring it to the
    // DPI the text is drawn at.
    lf.lfHeight = platform::MulDivRound(lf.lfHeight, Spec.PixelsPerInch, SystemDpi());
    lf.lfWidth = 0;
  }
  lf.lfWeight = Spec.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = Spec.Italic ? TRUE : FALSE;
  lf.lfQuality = Spec.Quality == FontQuality::CleartypeNatural ? CLEARTYPE_NATURAL_QUALITY : DEFAULT_QUALITY;
  return CreateFontIndirectW(&lf);
}

// A memory DC with the font selected, for measuring and drawing.
class TFontDC {
 public:
  explicit TFontDC(const FontSpec& Spec) : FFont(MakeFont(Spec)), FSelection(FDC.Get(), FFont.Get()) {}
  HDC DC() const { return FDC.Get(); }
  bool Ok() const { return FSelection.Ok(); }

 private:
  // Declared in the order of making; undone in reverse: the font is
  // deselected before it and the DC are deleted.
  ScopedMemoryDC FDC;
  ScopedGdiObject<HFONT> FFont;
  ScopedSelection FSelection;
};

}  // namespace

void ForgetMessageFont() {
  TMessageFont& kept = KeptMessageFont();
  const SlimLockHolder guard(kept.Lock);
  kept.Font.reset();
  ++kept.Changes;
}

TSize MeasureText(const FontSpec& Font, const std::string& Line) {
  TFontDC dc(Font);
  if (!dc.Ok()) return TSize{};
  const std::wstring text = Widen(Line);
  SIZE size{};
  if (text.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc.DC(), &tm);
    return TSize{0, tm.tmHeight};
  }
  GetTextExtentPoint32W(dc.DC(), text.c_str(), static_cast<int>(text.size()), &size);
  return TSize{size.cx, size.cy};
}

// GDI draws into a DIB section holding a copy of the clipped area; GDI
// leaves the alpha bytes of what it touched undefined (mostly 0), so the
// area is made opaque again before it goes back into the surface.
void RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y, const FontSpec& Font,
                TColor Color, const std::string& Line) {
  const TRect area = Intersect(Clip, TRect{0, 0, Surface.Width, Surface.Height});
  if (area.IsEmpty() || Line.empty()) return;
  const int w = area.Width();
  const int h = area.Height();
  TFontDC dc(Font);
  if (!dc.Ok()) return;
  const BITMAPINFO bmi = TopDown32(w, h);
  void* bits = nullptr;
  const ScopedGdiObject<HBITMAP> dib(CreateDIBSection(dc.DC(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (dib.Get() == nullptr || bits == nullptr) return;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), Surface.Row(area.Top + y) + area.Left,
                rowBytes);
  const ScopedSelection selected(dc.DC(), dib.Get());
  if (!selected.Ok()) return;
  SetBkMode(dc.DC(), TRANSPARENT);
  SetTextColor(dc.DC(), Color == clNone ? 0 : (Color & 0xFFFFFF));
  SetTextAlign(dc.DC(), TA_LEFT | TA_TOP | TA_NOUPDATECP);
  const std::wstring text = Widen(Line);
  TextOutW(dc.DC(), X - area.Left, Y - area.Top, text.c_str(), static_cast<int>(text.size()));
  GdiFlush();
  for (int y = 0; y < h; ++y) {
    std::uint32_t* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    std::uint32_t* dst = Surface.Row(area.Top + y) + area.Left;
    for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
  }
}

std::string AnsiToUtf8(std::string_view Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(Text.size(), 0x7FFFFFFF));
  const int n = MultiByteToWideChar(CP_ACP, 0, Text.data(), size, nullptr, 0);
  if (n <= 0) return std::string(Text);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Text.data(), size, wide.data(), n);
  return Narrow(wide);
}

}  // namespace ksv::win32
