#ifndef PKHSIM_PLOT_PICTURE_OPTIONS_H_
#define PKHSIM_PLOT_PICTURE_OPTIONS_H_

// How a picture is written: its file format, its size and what its figure
// draws. Plain values, so that the command line can hold them without the
// drawing library.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// A figure that does not fit at that is laid out at this many, on which the
// 20-pixel text prints at 7 pt, the least a journal takes.
inline constexpr double kSmallLayoutPixelsPerInch = 20.0 / 7 * 72;
// The dpi of a size in centimetres when none is given.
inline constexpr int kDefaultDpi = 300;
inline constexpr int kMinDpi = 30;
inline constexpr int kMaxDpi = 2400;
// Each side of a picture in centimetres is at least this long, and of one
// in pixels at least kMinPixels; a PNG has at most kMaxPixels a side.
inline constexpr double kMinCentimetres = 4;
inline constexpr int kMinPixels = 600;
inline constexpr int kMaxPixels = 10000;

// The panels of a results figure, each named as the results files name the
// values it draws.
enum class FigurePanel { kVNet, kAlpha, kCompounds };

// "v_net", "alpha", "compounds".
constexpr std::string_view FigurePanelName(FigurePanel panel) {
  switch (panel) {
    case FigurePanel::kAlpha:
      return "alpha";
    case FigurePanel::kCompounds:
      return "compounds";
    case FigurePanel::kVNet:
      break;
  }
  return "v_net";
}

// What the figures of results draw.
struct FigureChoice {
  // The panels, top to bottom; empty: each of the three that has a curve.
  std::vector<FigurePanel> panels;
  // The cues and compounds drawn, by name as the results files title them;
  // empty: all of them.
  std::vector<std::string> cues;
  // The cues and compounds a figure of its own draws across the groups of
  // one run; empty: no such figure.
  std::vector<std::string> compare;
  friend bool operator==(const FigureChoice&, const FigureChoice&) = default;
};

struct PictureOptions {
  PictureFormat format = PictureFormat::kPng;
  std::optional<PictureSize> size = {};  // empty: the picture's own size
  FigureChoice choice = {};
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
