#ifndef PKHSIM_PLOT_PICTURE_FILE_H_
#define PKHSIM_PLOT_PICTURE_FILE_H_

// The one way pictures become files, the clipboard's data or anything else
// outside a window: a drawing painted once onto a PNG image, Qt's SVG
// generator or its PDF writer, at the size asked for.

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/results_table.h"
#include "output/run_files.h"
#include "plot/observed_points.h"
#include "plot/picture_options.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {

// Paints a picture on a white or empty canvas of `logical` logical pixels
// (text at the fixed pixel sizes of chart.h).
using PictureDrawing = std::function<void(QPainter& p, QSize logical)>;

// Whether a drawing's layout holds all of it on `logical` logical pixels
// with its text at its own size: with `whole`, every text whole (no label
// or note cut short), else each part readable.
using LayoutFits = std::function<bool(QSize logical, bool whole)>;

// Where a picture is drawn: `logical` pixels, shown on `pixels` device
// pixels (of a PNG; a vector picture declares `pixels` at `dpi`), and the
// size it declares, in millimetres.
struct Canvas {
  QSize logical;
  QSize pixels;
  double dpi = 96;
  QSizeF millimetres;
};

// The canvas `options` asks for, `natural` (in pixels, at 96 dpi) when
// it asks for no size. A size in centimetres is laid out at
// kLayoutPixelsPerInch (its text at 8 pt) where all of it fits whole
// (`fits`), else at kSmallLayoutPixelsPerInch (7 pt), and drawn at its
// dpi. Where it is not readable even so, it is laid out on more logical
// pixels, by the same factor both ways, as few as make it readable, and
// drawn scaled down to its size, its text smaller. A size in pixels (for
// a screen, which shows small text) is laid out larger until it is whole,
// where it can be, else readable.
Canvas CanvasOf(const PictureOptions& options, QSize natural,
                const LayoutFits& fits = {});

// The size in points that text of `pixels` logical pixels prints at on
// `canvas` (of a size in centimetres; at 96 dpi for one in pixels).
double PointsOf(const Canvas& canvas, double pixels);

// The bytes of the picture `draw` paints on `canvas`, in `format`, titled
// `title` where the format keeps one; an SVG or a PDF declares exactly the
// canvas's millimetres. Needs a QGuiApplication. Throws std::runtime_error
// when Qt cannot encode it.
QByteArray EncodePicture(PictureFormat format, const Canvas& canvas,
                         const PictureDrawing& draw, const QString& title);

// The same on the canvas CanvasOf gives.
QByteArray EncodePicture(const PictureOptions& options, QSize natural,
                         const PictureDrawing& draw, const QString& title,
                         const LayoutFits& fits = {});

// `image`, drawn already, as a PNG: the file at `path` of `files`, or a
// file written all or nothing by itself. Throws FileWriteError.
void WritePng(FileSet& files, const std::filesystem::path& path,
              const QImage& image);
void WritePng(const std::filesystem::path& path, const QImage& image);

// EncodePicture as the file at `path` of `files`; throws FileWriteError.
void WritePicture(FileSet& files, const std::filesystem::path& path,
                  const PictureOptions& options, QSize natural,
                  const PictureDrawing& draw, const QString& title,
                  const LayoutFits& fits = {});

// `figure` as EncodePicture draws it (kPlotWidth × kPlotHeight unless
// options.size says otherwise), with `points` over it; on a canvas that
// fits it (ResultsFigureFits).
QByteArray EncodeFigure(const ResultsFigure& figure,
                        const PictureOptions& options,
                        const std::vector<ObservedPoint>& points = {});

// EncodeFigure written to `path`, all or nothing; throws FileWriteError.
void WriteFigure(FileSet& files, const std::filesystem::path& path,
                 const ResultsFigure& figure, const PictureOptions& options,
                 const std::vector<ObservedPoint>& points = {});

// The figure of `table` with options.choice, encoded by EncodeFigure.
// Throws std::runtime_error when the choice leaves it nothing to draw.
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

// PlotBeside as a run's files draw their pictures (RunFileKinds::picture),
// each cue and compound coloured by `colours` (its design's).
PictureWriter PicturesBesideResults(const PictureOptions& options = {},
                                    const ColourOrder& colours = {});

// The name of the figure across groups of `series` of a run of `design`
// under `model` (empty when not known), in `folder`: "PKH Blocking compare
// X,AX.png".
std::filesystem::path ComparePicturePath(const std::filesystem::path& folder,
                                         std::optional<LearningModel> model,
                                         const std::string& design,
                                         const std::vector<std::string>& series,
                                         PictureFormat format);

// CompareFigureOf(groups, model, options.choice.compare, colours,
// options.choice.panels) written to `path` (EncodeFigure), all or nothing.
// Throws FileWriteError.
void WriteComparePicture(FileSet& files, const std::filesystem::path& path,
                         const std::vector<GroupTable>& groups,
                         std::optional<LearningModel> model,
                         const ColourOrder& colours,
                         const PictureOptions& options);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_PICTURE_FILE_H_
