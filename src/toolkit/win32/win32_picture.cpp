// Pictures of the Win32 backend: PNG decoding.
#include <windows.h>

#include <wincodec.h>

#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

namespace {

// WIC needs COM on this thread; it is started once, at the first picture.
bool EnsureCom() {
  static const bool started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  return started;
}

}  // namespace

bool DecodePng(std::span<const std::uint8_t> Data, TSurface& Out) {
  EnsureCom();
  if (Data.empty() || Data.size() > 0x7FFFFFFF) return false;
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory))))
    return false;
  bool ok = false;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmapSource* converted = nullptr;
  if (SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(Data.data()), static_cast<DWORD>(Data.size()))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                                 &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) &&
      SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &converted))) {
    UINT w = 0;
    UINT h = 0;
    // Straight (not premultiplied) BGRA is exactly the surface's layout.
    if (SUCCEEDED(converted->GetSize(&w, &h)) && w > 0 && h > 0 && w <= 32768 && h <= 32768 &&
        static_cast<std::uint64_t>(w) * h <= (1u << 28)) {
      Out.SetSize(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
      ok = SUCCEEDED(converted->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(Out.Pixels.data())));
    }
  }
  if (converted != nullptr) converted->Release();
  if (frame != nullptr) frame->Release();
  if (decoder != nullptr) decoder->Release();
  if (stream != nullptr) stream->Release();
  factory->Release();
  if (!ok) Out.SetSize(0, 0);
  return ok;
}

}  // namespace ksv::win32
