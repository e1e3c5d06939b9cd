#ifndef PKHSIM_PLOT_PICTURE_FILE_H_
#define PKHSIM_PLOT_PICTURE_FILE_H_

// The one way pictures become files, the clipboard's data or anything else
// outside a window: a drawing painted once onto a PNG image, Qt's SVG
// generator or its PDF writer, at the size asked for.

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <filesystem>
#include <functional>

#include "output/results_table.h"
#include "output/run_files.h"
#include "plot/picture_options.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {

// Paints a picture on a white or empty canvas of `logical` logical pixels
// (text at the fixed pixel sizes of chart.h).
using PictureDrawing = std::function<void(QPainter& p, QSize logical)>;

// Where a picture is drawn: `logical` pixels, shown on `pixels` device
// pixels (of a PNG; a vector picture declares `pixels` at `dpi`).
struct Canvas {
  QSize logical;
  QSize pixels;
  double dpi = 96;
};

// The canvas `options` asks for, `natural` (in pixels, at 96 dpi) when
// it asks for no size. A size in centimetres is laid out at
// kLayoutPixelsPerInch and drawn at its dpi. A size asked for whose
// logical pixels are fewer than `least` on either side is laid out on
// more, by the same factor both ways, and drawn scaled down to its size.
Canvas CanvasOf(const PictureOptions& options, QSize natural, QSize least = {});

// The bytes of the picture `draw` paints, in options.format, titled
// `title` where the format keeps one. Needs a QGuiApplication. Throws
// std::runtime_error when Qt cannot encode it. `least` as CanvasOf.
QByteArray EncodePicture(const PictureOptions& options, QSize natural,
                         const PictureDrawing& draw, const QString& title,
                         QSize least = {});

// `image`, drawn already, as a PNG: the file at `path` of `files`, or a
// file written all or nothing by itself. Throws FileWriteError.
void WritePng(FileSet& files, const std::filesystem::path& path,
              const QImage& image);
void WritePng(const std::filesystem::path& path, const QImage& image);

// EncodePicture as the file at `path` of `files`; throws FileWriteError.
void WritePicture(FileSet& files, const std::filesystem::path& path,
                  const PictureOptions& options, QSize natural,
                  const PictureDrawing& draw, const QString& title,
                  QSize least = {});

// The figure of `table` as EncodePicture draws it (kPlotWidth ×
// kPlotHeight unless options.size says otherwise), laid out on at least
// kLeastPlotWidth × kLeastPlotHeight logical pixels.
QByteArray EncodeResultsPicture(const ResultsTable& table,
                                const PlotContext& context,
                                const PictureOptions& options);

// The picture's name beside a results file: the same name ending in the
// format's extension.
std::filesystem::path PicturePathFor(const std::filesystem::path& results,
                                     PictureFormat format);

// Draws `table`, the contents of the results file at `results`, beside it
// (PicturePathFor) as a file of `files`; returns the picture's path. Throws
// FileWriteError, or std::runtime_error when the picture's name would be
// the file's own.
std::filesystem::path PlotBeside(FileSet& files,
                                 const std::filesystem::path& results,
                                 const ResultsTable& table,
                                 const PlotContext& context,
                                 const PictureOptions& options = {});

// PlotBeside as a run's files draw their pictures (RunFileKinds::picture).
PictureWriter PicturesBesideResults(const PictureOptions& options = {});

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_PICTURE_FILE_H_
