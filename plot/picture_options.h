#ifndef PKHSIM_PLOT_PICTURE_OPTIONS_H_
#define PKHSIM_PLOT_PICTURE_OPTIONS_H_

// How a picture is written: its file format and its size. Plain values, so
// that the command line can hold them without the drawing library.

#include <optional>
#include <string_view>

namespace pkhsim::plot {

enum class PictureFormat { kPng, kSvg, kPdf };

// A picture's size: `width` × `height` pixels, or centimetres at `dpi`
// dots per inch.
struct PictureSize {
  double width = 0;
  double height = 0;
  bool centimetres = false;
  int dpi = 0;  // of a size in centimetres
};

// A size in centimetres is laid out at this many logical pixels per inch,
// so that its text prints at the same size at any dpi: the 20-pixel ticks
// and legends at 8 pt, the 32-pixel title at 12.8 pt.
inline constexpr double kLayoutPixelsPerInch = 180;
// The dpi of a size in centimetres when none is given.
inline constexpr int kDefaultDpi = 300;
inline constexpr int kMinDpi = 30;
inline constexpr int kMaxDpi = 2400;
// Each side of a picture is laid out on at least this many logical pixels
// (8.5 cm), and a PNG has at most this many pixels a side.
inline constexpr int kMinLayoutPixels = 600;
inline constexpr int kMaxPixels = 10000;

struct PictureOptions {
  PictureFormat format = PictureFormat::kPng;
  std::optional<PictureSize> size = {};  // empty: the picture's own size
};

// ".png", ".svg" or ".pdf".
constexpr std::string_view ExtensionOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::kSvg:
      return ".svg";
    case PictureFormat::kPdf:
      return ".pdf";
    case PictureFormat::kPng:
      break;
  }
  return ".png";
}

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_PICTURE_OPTIONS_H_
