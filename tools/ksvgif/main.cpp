// ksvgif: the splash GIF preview tool.
//
//   ksvgif info FILE [--max-pixels N]
//       One JSON object: the logical screen's width, height and background
//       colour, and every frame's place, size, delay, disposal method and
//       transparent colour, as the splash player reads them.
//   ksvgif compose FILE OUTDIR [--size WxH] [--format pam|png] [--max-pixels N]
//       OUTDIR/frame_000.pam (or .png), frame_001, ...: the logical screen
//       right after each frame is composed in the first cycle, RGBA with
//       straight alpha; with --size, scaled to W x H as the player scales it.
//   ksvgif preview FILE OUT.png [--size WxH] [--background PNG] [--max-pixels N]
//       One PNG contact sheet of every composed frame in play order, each at
//       W x H (default: the GIF's own size) over the part of the background
//       that the splash puts under the animation, or over a checkerboard,
//       with the frame's number and delay written under it.
//   ksvgif check FILE [--max-pixels N]
//       Checks a splash GIF before a launcher is built with it: it must
//       decode within the pixel budget and hold a frame on a screen that is
//       not empty. Warnings (frames without a delay, a screen much smaller
//       than the animation rectangle) go to stderr as "FILE: warning: ...";
//       an error is "FILE: error: ..." with exit code 1.
//   ksvgif check-background FILE (or, by its older name, check-png FILE)
//       The same for the splash background: of a picture format the
//       launcher reads, decoded by the launcher's decoder with its limits,
//       and of a size the splash layout can use.
//
// --max-pixels sets the decoder's pixel budget (default 67108864). Composing
// and previews are bounded by it too: the frames times the larger of the
// screen and the output size, with the sheet and the scaled background, must
// stay within it, so no input makes the tool write or work through more.
//
// Errors go to stderr with exit code 1.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/stream.h"
#include "graphics/animated_gif.h"
#include "graphics/membitmap.h"
#include "picture_check.h"
#include "preview_sheet.h"

namespace {

using namespace ksv;
namespace fs = std::filesystem;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: ksvgif info FILE [--max-pixels N]\n"
    "       ksvgif compose FILE OUTDIR [--size WxH] [--format pam|png] [--max-pixels N]\n"
    "       ksvgif preview FILE OUT.png [--size WxH] [--background PNG] [--max-pixels N]\n"
    "       ksvgif check FILE [--max-pixels N]\n"
    "       ksvgif check-background FILE\n";

struct TOptions {
  std::vector<std::string> Positional;
  int Width = 0, Height = 0;  // --size; 0 for the GIF's own size
  bool Png = false;           // --format png
  std::uint64_t MaxPixels = TAnimatedGif::kDefaultMaxPixels;
  std::string Background;
};

std::vector<std::uint8_t> ReadFile(const std::string& Path) {
  std::ifstream f(fs::path(Path), std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + Path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw std::runtime_error("cannot read " + Path);
  return bytes;
}

void WriteFile(const fs::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream f(Path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot create " + Path.string());
  f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  f.close();
  if (!f) throw std::runtime_error("cannot write " + Path.string());
}

void Load(TAnimatedGif& Gif, const std::string& Path, std::uint64_t MaxPixels) {
  const std::vector<std::uint8_t> bytes = ReadFile(Path);
  TBytesStream stream(bytes);
  Gif.SetMaxPixels(MaxPixels);
  try {
    Gif.LoadFromStream(stream);
  } catch (const EOutOfMemory& e) {
    // Say which budget it was, so the user knows what to raise.
    throw std::runtime_error(e.Message() + ": " + Path + " needs more than the pixel budget of " +
                             std::to_string(MaxPixels) + " pixels (see --max-pixels)");
  }
}

int Info(const TOptions& O) {
  TAnimatedGif gif;
  Load(gif, O.Positional[0], O.MaxPixels);
  const TColor bg = gif.GifBackground();
  nlohmann::ordered_json out;
  out["width"] = gif.GetWidth();
  out["height"] = gif.GetHeight();
  out["background"] = {bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF};
  out["frames"] = nlohmann::ordered_json::array();
  for (const TGifSubImage& f : gif.Frames()) {
    nlohmann::ordered_json j;
    j["left"] = f.Offset.X;
    j["top"] = f.Offset.Y;
    j["width"] = f.FrameBitmap ? f.FrameBitmap->Width() : 0;
    j["height"] = f.FrameBitmap ? f.FrameBitmap->Height() : 0;
    j["delay_ms"] = f.DelayMs;
    j["disposal"] = static_cast<int>(f.Disposal);
    const TMemPixel t = f.TransparentPixel;
    j["transparent"] = {t.red, t.green, t.blue, t.alpha};
    out["frames"].push_back(j);
  }
  std::cout << out.dump() << "\n";
  std::cout.flush();
  if (!std::cout) throw std::runtime_error("cannot write to standard output");
  return 0;
}

void WritePam(const fs::path& Path, const TMemBitmap& Bitmap) {
  std::ofstream f(Path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot create " + Path.string());
  f << "P7\nWIDTH " << Bitmap.Width() << "\nHEIGHT " << Bitmap.Height()
    << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<char> row(static_cast<std::size_t>(Bitmap.Width()) * 4);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const TMemPixel* p = Bitmap.Scanline(y);
    for (int x = 0; x < Bitmap.Width(); ++x) {
      row[static_cast<std::size_t>(x) * 4 + 0] = static_cast<char>(p[x].red);
      row[static_cast<std::size_t>(x) * 4 + 1] = static_cast<char>(p[x].green);
      row[static_cast<std::size_t>(x) * 4 + 2] = static_cast<char>(p[x].blue);
      row[static_cast<std::size_t>(x) * 4 + 3] = static_cast<char>(p[x].alpha);
    }
    f.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  f.close();
  if (!f) throw std::runtime_error("cannot write " + Path.string());
}

std::uint64_t ScreenPixels(const TAnimatedGif& Gif) {
  return std::uint64_t{static_cast<std::uint32_t>(Gif.GetWidth())} * static_cast<std::uint32_t>(Gif.GetHeight());
}

// Refuses, before anything is composed, a first cycle whose frames, each
// composed on the screen and given out at W x H, with Extra pixels besides,
// are more than the budget.
void CheckWork(const TAnimatedGif& Gif, std::uint64_t W, std::uint64_t H, std::uint64_t Extra, std::uint64_t Budget,
               const char* Extras) {
  const std::uint64_t perFrame = std::max(ScreenPixels(Gif), W * H);
  const std::uint64_t frames = static_cast<std::uint64_t>(Gif.FrameCount());
  const bool over = Extra > Budget || (frames != 0 && perFrame > (Budget - Extra) / frames);
  if (over)
    throw std::runtime_error("Image too big: " + std::to_string(frames) + " frames of " + std::to_string(W) + "x" +
                             std::to_string(H) + " pixels on a " + std::to_string(Gif.GetWidth()) + "x" +
                             std::to_string(Gif.GetHeight()) + " screen" + Extras +
                             " are more than the pixel budget of " + std::to_string(Budget) + " (see --max-pixels)");
}

// The screen after the next frame, at W x H (the screen itself when W is 0
// or the sizes match). Holder keeps a scaled copy alive.
const TMemBitmap& NextScreen(TAnimatedGif& Gif, int W, int H, TMemBitmapRef& Holder) {
  Gif.ComposeNextFrame();
  const TMemBitmap& screen = *Gif.ComposedScreen();
  if (W <= 0 || (W == screen.Width() && H == screen.Height())) return screen;
  Holder.reset(screen.Resample(W, H));
  return *Holder;
}

int Compose(const TOptions& O) {
  TAnimatedGif gif;
  Load(gif, O.Positional[0], O.MaxPixels);
  const std::uint64_t w = O.Width > 0 ? static_cast<std::uint64_t>(O.Width) : static_cast<std::uint32_t>(gif.GetWidth());
  const std::uint64_t h = O.Width > 0 ? static_cast<std::uint64_t>(O.Height) : static_cast<std::uint32_t>(gif.GetHeight());
  CheckWork(gif, w, h, 0, O.MaxPixels, "");
  const std::string& outDir = O.Positional[1];
  std::error_code ec;
  fs::create_directories(fs::path(outDir), ec);
  if (ec || !fs::is_directory(fs::path(outDir))) throw std::runtime_error("cannot create directory " + outDir);
  for (int i = 0; i < gif.FrameCount(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.%s", i, O.Png ? "png" : "pam");
    const fs::path file = fs::path(outDir) / name;
    TMemBitmapRef scaled;
    const TMemBitmap& screen = NextScreen(gif, O.Width, O.Height, scaled);
    if (O.Png)
      WriteFile(file, EncodePng(screen));
    else
      WritePam(file, screen);
  }
  return 0;
}

int Preview(const TOptions& O) {
  TAnimatedGif gif;
  Load(gif, O.Positional[0], O.MaxPixels);
  if (gif.FrameCount() == 0) throw std::runtime_error("nothing to preview: " + O.Positional[0] + " has no frames");
  const int w = O.Width > 0 ? O.Width : gif.GetWidth();
  const int h = O.Width > 0 ? O.Height : gif.GetHeight();
  std::vector<std::string> captions;
  for (int i = 0; i < gif.FrameCount(); ++i)
    captions.push_back(std::to_string(i) + ": " + std::to_string(gif.Frames()[static_cast<std::size_t>(i)].DelayMs) + " ms");
  const TSheetLayout layout = LayOutSheet(w, h, captions);
  std::uint64_t extra = layout.Pixels();
  TMemBitmapRef background;
  if (!O.Background.empty()) {
    const TMemBitmapRef picture(DecodePng(ReadFile(O.Background), O.Background, O.MaxPixels));
    // The picture as read and scaled counts with the sheet.
    extra += static_cast<std::uint64_t>(picture->PixelCount()) + ScaledBackgroundPixels(*picture, w, h);
    CheckWork(gif, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), extra, O.MaxPixels,
              " with the sheet and the background");
    background.reset(BackgroundUnderAnimation(*picture, w, h));
  } else {
    CheckWork(gif, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), extra, O.MaxPixels, " with the sheet");
    background.reset(Checkerboard(w, h));
  }
  TMemBitmapRef sheet(NewSheet(layout));
  for (int i = 0; i < gif.FrameCount(); ++i) {
    TMemBitmapRef scaled;
    const TMemBitmap& screen = NextScreen(gif, w, h, scaled);
    PutCell(*sheet, layout, i, *background, screen, captions[static_cast<std::size_t>(i)]);
  }
  WriteFile(fs::path(O.Positional[1]), EncodePng(*sheet));
  return 0;
}

// Prints the report's findings, each naming the file; 1 when there is an error.
int Report(const std::string& Path, const TPictureReport& R) {
  for (const std::string& w : R.Warnings) std::cerr << Path << ": warning: " << w << "\n";
  for (const std::string& e : R.Errors) std::cerr << Path << ": error: " << e << "\n";
  return R.Errors.empty() ? 0 : 1;
}

// A file that cannot be read is an error of the check, named like the others.
int CheckFile(const std::string& Path, TPictureReport (*Check)(const std::vector<std::uint8_t>&, std::uint64_t),
              std::uint64_t MaxPixels) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadFile(Path);
  } catch (const std::exception&) {
    TPictureReport r;
    r.Errors.push_back("cannot read the file");
    return Report(Path, r);
  }
  return Report(Path, Check(bytes, MaxPixels));
}

bool ParseSize(const std::string& S, int& W, int& H) {
  const auto x = S.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 >= S.size()) return false;
  auto number = [](const std::string& T, int& Out) {
    if (T.empty() || T.size() > 5) return false;
    for (char c : T)
      if (c < '0' || c > '9') return false;
    Out = std::stoi(T);
    return Out > 0 && Out <= 16384;
  };
  return number(S.substr(0, x), W) && number(S.substr(x + 1), H);
}

bool ParseCount(const std::string& S, std::uint64_t& Out) {
  if (S.empty() || S.size() > 15) return false;  // up to a million billion
  for (char c : S)
    if (c < '0' || c > '9') return false;
  const auto r = std::from_chars(S.data(), S.data() + S.size(), Out);
  return r.ec == std::errc() && Out > 0;
}

const std::set<std::string> kOptions = {"--size", "--format", "--max-pixels", "--background"};

// The command's positional arguments and the options it accepts.
TOptions ParseArgs(const std::vector<std::string>& Args, std::size_t Positional, const std::set<std::string>& Allowed) {
  TOptions o;
  std::set<std::string> seen;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (a.rfind("--", 0) != 0) {
      o.Positional.push_back(a);
      continue;
    }
    if (!kOptions.count(a)) throw UsageError("unknown option " + a);
    if (!Allowed.count(a)) throw UsageError("option " + a + " does not apply to " + Args[0]);
    if (!seen.insert(a).second) throw UsageError("option " + a + " given twice");
    if (i + 1 >= Args.size()) throw UsageError("option " + a + " needs a value");
    const std::string& v = Args[++i];
    if (a == "--size") {
      if (!ParseSize(v, o.Width, o.Height)) throw UsageError("invalid size " + v + ": expected WxH, each 1 to 16384");
    } else if (a == "--format") {
      if (v != "pam" && v != "png") throw UsageError("invalid format " + v + ": expected pam or png");
      o.Png = v == "png";
    } else if (a == "--max-pixels") {
      if (!ParseCount(v, o.MaxPixels)) throw UsageError("invalid pixel budget " + v + ": expected a whole number above 0");
    } else if (a == "--background") {
      o.Background = v;
    }
  }
  if (o.Positional.size() != Positional) throw UsageError("invalid arguments");
  return o;
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) throw UsageError("no command given");
  if (args[0] == "info") return Info(ParseArgs(args, 1, {"--max-pixels"}));
  if (args[0] == "compose") return Compose(ParseArgs(args, 2, {"--size", "--format", "--max-pixels"}));
  if (args[0] == "preview") return Preview(ParseArgs(args, 2, {"--size", "--background", "--max-pixels"}));
  if (args[0] == "check") {
    const TOptions o = ParseArgs(args, 1, {"--max-pixels"});
    return CheckFile(o.Positional[0], CheckSplashGif, o.MaxPixels);
  }
  if (args[0] == "check-background" || args[0] == "check-png") {
    const TOptions o = ParseArgs(args, 1, {});
    return CheckFile(
        o.Positional[0], [](const std::vector<std::uint8_t>& B, std::uint64_t) { return CheckBackground(B); }, 0);
  }
  throw UsageError("invalid arguments");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "ksvgif: " << e.what() << "\n" << kUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
  } catch (...) {
    std::cerr << "ksvgif: unknown error\n";
  }
  return 1;
}
