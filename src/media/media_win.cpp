// The Windows side of the picture seam: the system's Windows Imaging
// Component decodes (JPEG, PNG, GIF, TIFF, BMP, and HEIC/WebP/raw where their
// codecs are installed), scales, turns by the EXIF orientation and encodes
// the JPEG. Pixels are copied in stripes so that a stop request ends a large
// decode between two of them. Video frames need the shell's thumbnail
// providers and are not built: a video answers with its reason.
#include <windows.h>
#include <objidl.h>
#include <propidl.h>
#include <wincodec.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "media/media.h"
#include "platform/wide_win.h"

namespace dorvane::media {
namespace {

// Owns one COM interface pointer and releases it on destruction; copying is deleted so each
// pointer is released once. put() hands the empty slot to a call that fills it.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** put() { return &p; }
};

// COM for the calling thread, for as long as the call lasts.
struct ComScope {
  // S_OK and S_FALSE both mean COM is ready for this thread, and each must be balanced by
  // CoUninitialize; a failed call, such as on a thread already in another apartment mode, is not
  // undone.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

// Appends the HRESULT as eight hex digits: "cannot read the picture (0x80070002)".
std::string hrText(const char* step, HRESULT hr) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (0x%08lx)", static_cast<unsigned long>(hr));
  return std::string(step) + buf;
}

// Only an ANSI or a wide string value is taken; any other type or a missing tag gives empty. The
// text is copied before PropVariantClear frees the variant, and trailing spaces and NULs that
// padded EXIF strings carry are cut.
std::string metaText(IWICMetadataQueryReader* reader, const wchar_t* query) {
  if (!reader) return {};
  PROPVARIANT v;
  PropVariantInit(&v);
  std::string out;
  if (SUCCEEDED(reader->GetMetadataByName(query, &v))) {
    if (v.vt == VT_LPSTR && v.pszVal) out = v.pszVal;
    else if (v.vt == VT_LPWSTR && v.pwszVal) out = platform::win::narrow(v.pwszVal);
  }
  PropVariantClear(&v);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

// Tag 274 is the EXIF orientation, asked for under the JPEG APP1 path first, then under a TIFF's
// own IFD. No reader, no tag, a type other than VT_UI2 or a value outside 1..8 gives 1, the
// picture as stored.
int orientationOf(IWICMetadataQueryReader* reader) {
  if (!reader) return 1;
  for (const wchar_t* q : {L"/app1/ifd/{ushort=274}", L"/ifd/{ushort=274}"}) {
    PROPVARIANT v;
    PropVariantInit(&v);
    int o = 0;
    if (SUCCEEDED(reader->GetMetadataByName(q, &v)) && v.vt == VT_UI2) o = v.uiVal;
    PropVariantClear(&v);
    if (o >= 1 && o <= 8) return o;
  }
  return 1;
}

// Orientations 5 and 7 are a quarter turn plus a mirror, so their flags are combined; any value
// outside 2..8, 1 included, leaves the picture as it is.
WICBitmapTransformOptions transformOf(int orientation) {
  switch (orientation) {
    case 2: return WICBitmapTransformFlipHorizontal;
    case 3: return WICBitmapTransformRotate180;
    case 4: return WICBitmapTransformFlipVertical;
    case 5: return static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate90 | WICBitmapTransformFlipHorizontal);
    case 6: return WICBitmapTransformRotate90;
    case 7: return static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate270 | WICBitmapTransformFlipHorizontal);
    case 8: return WICBitmapTransformRotate270;
    default: return WICBitmapTransformRotate0;
  }
}

// A picture's first frame opened through WIC, with its size and metadata.
// Holds COM for the thread while it lives.
struct OpenedPicture {
  // Declared first so it is destroyed last: the members below release their interfaces, in reverse
  // order, while COM is still initialized on the thread.
  ComScope com;
  Com<IWICImagingFactory> factory;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICMetadataQueryReader> meta;  // null when the format has none
  // The frame's size as stored, before any orientation is applied.
  UINT w = 0, h = 0;
};

// Refuses a picture from its stated size before any pixel is decoded. The product is taken in 64
// bits, since 70000 x 70000 would wrap a 32-bit UINT; a zero side is refused too, so later
// divisions by the longer side never see zero.
Status openPicture(const std::string& path, OpenedPicture& o) {
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(o.factory.put()));
  if (FAILED(hr)) return Err(hrText("the system's picture decoder is not available", hr));
  hr = o.factory->CreateDecoderFromFilename(platform::win::widen(path).c_str(), nullptr,
                                            GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            o.decoder.put());
  if (FAILED(hr)) return Err(hrText("cannot read the picture: no decoder for this file", hr));
  if (FAILED(hr = o.decoder->GetFrame(0, o.frame.put()))) return Err(hrText("cannot read the picture", hr));
  if (FAILED(hr = o.frame->GetSize(&o.w, &o.h))) return Err(hrText("cannot read the picture", hr));
  if (o.w == 0 || o.h == 0 || static_cast<int64_t>(o.w) * o.h > kMaxPixels) {
    return Err("the picture is too large to show (" + std::to_string(o.w) + " x " +
               std::to_string(o.h) + " pixels)");
  }
  // A format without a metadata reader is no error: meta stays null, which metaText and
  // orientationOf take as no metadata.
  if (FAILED(o.frame->GetMetadataQueryReader(o.meta.put()))) o.meta.p = nullptr;
  return {};
}

Result<Rendering> renderImage(const std::string& path, int maxSide, std::stop_token stop) {
  OpenedPicture picture;
  if (auto st = openPicture(path, picture); !st) return Err(st.error());
  auto& [com, factory, decoder, frame, meta, w, h] = picture;
  HRESULT hr = S_OK;
  Rendering r;
  const int orientation = orientationOf(meta.p);
  // orientationOf gives only 1..8, so this is 5..8, the quarter turns: a 4000 x 3000 frame with
  // orientation 6 reports Width 3000 and Height 4000.
  const bool swapped = orientation >= 5;
  r.facts.Kind = "image";
  r.facts.Width = swapped ? h : w;
  r.facts.Height = swapped ? w : h;
  // The first query that answers: JPEG keeps its EXIF in APP1, TIFF and the
  // TIFF-based camera raw files as tags of their first IFD.
  const auto first = [&](std::initializer_list<const wchar_t*> queries) {
    for (const wchar_t* q : queries) {
      if (std::string t = metaText(meta.p, q); !t.empty()) return t;
    }
    return std::string();
  };
  // Tag 36867 is DateTimeOriginal and 306 DateTime; both APP1 paths are tried before the IFD ones,
  // and the capture time before DateTime within each.
  r.facts.Taken = first({L"/app1/ifd/exif/{ushort=36867}", L"/app1/ifd/{ushort=306}",
                         L"/ifd/exif/{ushort=36867}", L"/ifd/{ushort=306}"});
  const std::string make = first({L"/app1/ifd/{ushort=271}", L"/ifd/{ushort=271}"});
  std::string model = first({L"/app1/ifd/{ushort=272}", L"/ifd/{ushort=272}"});
  // Tags 271 and 272 are Make and Model, joined as cameraName does: "Canon" with "Canon EOS R5"
  // keeps the model, "Acme" with "Shooter 9" gives "Acme Shooter 9", and when one side is empty
  // the other is used.
  if (!make.empty() && model.rfind(make, 0) != 0) model = model.empty() ? make : make + " " + model;
  r.facts.Camera = model;

  // The size before turning: the longer side fits maxSide, never enlarged.
  const double scale = std::min(1.0, static_cast<double>(maxSide) / std::max(w, h));
  // Rounded to the nearest pixel and kept at least 1: 4000 x 3000 at maxSide 1600 has scale 0.4
  // and gives 1600 x 1200, while a 10000 x 1 strip gives 1600 x 1 rather than a zero height.
  const UINT tw = std::max<UINT>(1, static_cast<UINT>(w * scale + 0.5));
  const UINT th = std::max<UINT>(1, static_cast<UINT>(h * scale + 0.5));
  // Scaler, flip-rotator and converter are only linked by Initialize; pixels flow when CopyPixels
  // pulls them below. Scaling comes before turning, so tw and th are in the stored orientation.
  Com<IWICBitmapScaler> scaler;
  if (FAILED(hr = factory->CreateBitmapScaler(scaler.put())) ||
      FAILED(hr = scaler->Initialize(frame.p, tw, th, WICBitmapInterpolationModeFant))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  Com<IWICBitmapFlipRotator> rotator;
  if (FAILED(hr = factory->CreateBitmapFlipRotator(rotator.put())) ||
      FAILED(hr = rotator->Initialize(scaler.p, transformOf(orientation)))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  // Three bytes per pixel, the layout the JPEG frame is set to below and the stride is computed
  // for.
  Com<IWICFormatConverter> bgr;
  if (FAILED(hr = factory->CreateFormatConverter(bgr.put())) ||
      FAILED(hr = bgr->Initialize(rotator.p, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                  nullptr, 0, WICBitmapPaletteTypeCustom))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  UINT ow = 0, oh = 0;
  bgr->GetSize(&ow, &oh);

  Com<IStream> stream;
  if (FAILED(hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) {
    return Err(hrText("cannot encode the picture", hr));
  }
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> out;
  Com<IPropertyBag2> props;
  // The property bag from CreateNewFrame is passed back unchanged, so the encoder's default
  // settings are used.
  if (FAILED(hr = factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.put())) ||
      FAILED(hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
      FAILED(hr = encoder->CreateNewFrame(out.put(), props.put())) ||
      FAILED(hr = out->Initialize(props.p)) || FAILED(hr = out->SetSize(ow, oh))) {
    return Err(hrText("cannot encode the picture", hr));
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // SetPixelFormat may answer with the nearest format it supports; the stripes are written as
  // 24-bit BGR, so any other answer is refused.
  if (FAILED(hr = out->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR) {
    return Err(hrText("cannot encode the picture", hr));
  }
  // Stripes of 64 rows: the decode runs as they are asked for, so a stop
  // request is seen between two of them.
  const UINT stride = (ow * 3 + 3) & ~3u;
  std::vector<BYTE> pixels(static_cast<size_t>(stride) * 64);
  for (UINT y = 0; y < oh; y += 64) {
    if (stop.stop_requested()) return Err(ErrorCode::Stopped, "stopped");
    // The last stripe may be shorter: for oh 1200 the stripes start at 0, 64, ... 1152, and the
    // last has 48 rows.
    const UINT rows = std::min<UINT>(64, oh - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(ow), static_cast<INT>(rows)};
    if (FAILED(hr = bgr->CopyPixels(&rect, stride, stride * rows, pixels.data())) ||
        FAILED(hr = out->WritePixels(rows, stride, stride * rows, pixels.data()))) {
      return Err(hrText("cannot decode the picture", hr));
    }
  }
  if (FAILED(hr = out->Commit()) || FAILED(hr = encoder->Commit())) {
    return Err(hrText("cannot encode the picture", hr));
  }
  HGLOBAL global = nullptr;
  if (FAILED(hr = GetHGlobalFromStream(stream.p, &global))) return Err(hrText("cannot encode the picture", hr));
  STATSTG st{};
  // The size comes from Stat because the memory block may be larger than what was written.
  stream->Stat(&st, STATFLAG_NONAME);
  // The locked pointer is valid only until GlobalUnlock, so the bytes are copied first.
  const void* bytes = GlobalLock(global);
  if (!bytes) return Err("cannot encode the picture");
  r.jpeg.assign(static_cast<const char*>(bytes), static_cast<size_t>(st.cbSize.QuadPart));
  GlobalUnlock(global);
  r.width = static_cast<int>(ow);
  r.height = static_cast<int>(oh);
  return r;
}

// Opens and measures the picture as renderImage does, but reads Taken only from the JPEG APP1
// paths and leaves Camera empty.
Result<GrayPicture> grayImage(const std::string& path, int side, std::stop_token stop) {
  OpenedPicture picture;
  if (auto st = openPicture(path, picture); !st) return Err(st.error());
  auto& [com, factory, decoder, frame, meta, w, h] = picture;
  HRESULT hr = S_OK;
  GrayPicture g;
  const int orientation = orientationOf(meta.p);
  const bool swapped = orientation >= 5;
  g.facts.Kind = "image";
  g.facts.Width = swapped ? h : w;
  g.facts.Height = swapped ? w : h;
  g.facts.Taken = metaText(meta.p, L"/app1/ifd/exif/{ushort=36867}");
  if (g.facts.Taken.empty()) g.facts.Taken = metaText(meta.p, L"/app1/ifd/{ushort=306}");
  if (stop.stop_requested()) return Err(ErrorCode::Stopped, "stopped");
  // Squeezed to a square first, then turned: a square stays one.
  Com<IWICBitmapScaler> scaler;
  if (FAILED(hr = factory->CreateBitmapScaler(scaler.put())) ||
      FAILED(hr = scaler->Initialize(frame.p, static_cast<UINT>(side), static_cast<UINT>(side),
                                     WICBitmapInterpolationModeFant))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  Com<IWICBitmapFlipRotator> rotator;
  if (FAILED(hr = factory->CreateBitmapFlipRotator(rotator.put())) ||
      FAILED(hr = rotator->Initialize(scaler.p, transformOf(orientation)))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  Com<IWICFormatConverter> grey;
  if (FAILED(hr = factory->CreateFormatConverter(grey.put())) ||
      FAILED(hr = grey->Initialize(rotator.p, GUID_WICPixelFormat8bppGray, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  g.side = side;
  g.pixels.resize(static_cast<size_t>(side) * side);
  const UINT stride = static_cast<UINT>(side);
  // A null rectangle copies the whole square in one call, so a stop request is seen only before
  // and after this decode.
  if (FAILED(hr = grey->CopyPixels(nullptr, stride, static_cast<UINT>(g.pixels.size()), g.pixels.data()))) {
    return Err(hrText("cannot decode the picture", hr));
  }
  if (stop.stop_requested()) return Err(ErrorCode::Stopped, "stopped");
  return g;
}

}  // namespace

bool available() { return true; }

// side is clamped to 8..256, so 4 asks for 8; a name without an image ending is refused before the
// file is opened.
Result<GrayPicture> grayscale(const std::string& path, int side, std::stop_token stop) {
  side = std::clamp(side, 8, 256);
  if (kindOf(path) != Kind::Image) return Err("not a picture");
  return grayImage(path, side, stop);
}

// maxSide is clamped to 16..kMaxPreviewSide, so 0 asks for 16 and 5000 for 1600. A video fails
// with its reason; any other file answers with no picture, Kind "other" and no error.
Result<Rendering> render(const std::string& path, int maxSide, std::stop_token stop) {
  maxSide = std::clamp(maxSide, 16, kMaxPreviewSide);
  switch (kindOf(path)) {
    case Kind::Image: return renderImage(path, maxSide, stop);
    case Kind::Video: {
      return Err("video frames are not available in the Windows build");
    }
    case Kind::Other: break;
  }
  Rendering r;
  r.facts.Kind = "other";
  return r;
}

}  // namespace dorvane::media
