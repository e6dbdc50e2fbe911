// ksvgif: the splash GIF preview tool.
//
//   ksvgif info FILE
//       One JSON object: the logical screen's width, height and background
//       colour, and every frame's place, size, delay, disposal method and
//       transparent colour, as the splash player reads them.
//   ksvgif compose FILE OUTDIR [--size WxH]
//       OUTDIR/frame_000.pam, frame_001.pam, ...: the logical screen right
//       after each frame is composed in the first cycle, as RGBA PAM with
//       straight alpha; with --size, scaled to W x H as the player scales it.
//
// The decoder's pixel budget bounds what a load may take. Composing is
// bounded by it too: the frames times the larger of the screen and the
// output size must stay within it, so no input makes the tool write or work
// through more than that.
//
// Errors go to stderr with exit code 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/stream.h"
#include "graphics/animated_gif.h"
#include "graphics/membitmap.h"

namespace {

using namespace ksv;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: ksvgif info FILE\n"
    "       ksvgif compose FILE OUTDIR [--size WxH]\n";

std::vector<std::uint8_t> ReadFile(const std::string& Path) {
  std::ifstream f(std::filesystem::path(Path), std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + Path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw std::runtime_error("cannot read " + Path);
  return bytes;
}

void Load(TAnimatedGif& Gif, const std::string& Path) {
  const std::vector<std::uint8_t> bytes = ReadFile(Path);
  TBytesStream stream(bytes);
  try {
    Gif.LoadFromStream(stream);
  } catch (const EOutOfMemory& e) {
    // Say which budget it was, so the user knows what to raise.
    throw std::runtime_error(e.Message() + ": " + Path + " needs more than the pixel budget of " +
                             std::to_string(Gif.MaxPixels()) + " pixels");
  }
}

int Info(const std::string& Path) {
  TAnimatedGif gif;
  Load(gif, Path);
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
    j["disposal"] = f.Disposal;
    const TMemPixel t = f.TransparentPixel;
    j["transparent"] = {t.red, t.green, t.blue, t.alpha};
    out["frames"].push_back(j);
  }
  std::cout << out.dump() << "\n";
  std::cout.flush();
  if (!std::cout) throw std::runtime_error("cannot write to standard output");
  return 0;
}

void WritePam(const std::filesystem::path& Path, const TMemBitmap& Bitmap) {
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

// Refuses, before anything is composed, a first cycle whose frames, each
// composed on the screen and written at Out pixels, are more than the budget.
void CheckComposeBudget(const TAnimatedGif& Gif, std::uint64_t OutWidth, std::uint64_t OutHeight) {
  const std::uint64_t screen = std::uint64_t{static_cast<std::uint32_t>(Gif.GetWidth())} *
                               static_cast<std::uint32_t>(Gif.GetHeight());
  const std::uint64_t perFrame = std::max(screen, OutWidth * OutHeight);
  const std::uint64_t frames = static_cast<std::uint64_t>(Gif.FrameCount());
  if (frames != 0 && perFrame > Gif.MaxPixels() / frames)
    throw std::runtime_error("Image too big: " + std::to_string(frames) + " frames of " + std::to_string(OutWidth) + "x" +
                             std::to_string(OutHeight) + " pixels on a " + std::to_string(Gif.GetWidth()) + "x" +
                             std::to_string(Gif.GetHeight()) + " screen are more than the pixel budget of " +
                             std::to_string(Gif.MaxPixels()));
}

int Compose(const std::string& Path, const std::string& OutDir, int W, int H) {
  TAnimatedGif gif;
  Load(gif, Path);
  if (W > 0)
    CheckComposeBudget(gif, static_cast<std::uint64_t>(W), static_cast<std::uint64_t>(H));
  else
    CheckComposeBudget(gif, static_cast<std::uint32_t>(gif.GetWidth()), static_cast<std::uint32_t>(gif.GetHeight()));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(OutDir), ec);
  if (ec || !std::filesystem::is_directory(std::filesystem::path(OutDir)))
    throw std::runtime_error("cannot create directory " + OutDir);
  for (int i = 0; i < gif.FrameCount(); ++i) {
    gif.ComposeNextFrame();
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.pam", i);
    const std::filesystem::path file = std::filesystem::path(OutDir) / name;
    const TMemBitmap& screen = *gif.ComposedScreen();
    if (W > 0 && !(W == screen.Width() && H == screen.Height())) {
      const TMemBitmapRef scaled(screen.Resample(W, H));
      WritePam(file, *scaled);
    } else {
      WritePam(file, screen);
    }
  }
  return 0;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "info") return Info(args[1]);
  if ((args.size() == 3 || args.size() == 5) && args[0] == "compose") {
    int w = 0, h = 0;
    if (args.size() == 5) {
      if (args[3] != "--size") throw UsageError("unknown option " + args[3]);
      if (!ParseSize(args[4], w, h)) throw UsageError("invalid size " + args[4] + ": expected WxH, each 1 to 16384");
    }
    return Compose(args[1], args[2], w, h);
  }
  throw UsageError(args.empty() ? "no command given" : "invalid arguments");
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
