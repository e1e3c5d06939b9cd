#include "plot/picture_file.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "output/file_writer.h"

namespace pkhsim::plot {
namespace {

// Qt's own resolution, which a picture without a size declares.
constexpr double kScreenDpi = 96;
constexpr double kCentimetresPerInch = 2.54;

int Rounded(double value) { return static_cast<int>(std::lround(value)); }

QByteArray PngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    throw std::runtime_error("the picture could not be encoded as PNG");
  }
  return bytes;
}

QByteArray Png(const Canvas& canvas, const PictureDrawing& draw) {
  QImage image(canvas.pixels, QImage::Format_RGB32);
  if (canvas.dpi != kScreenDpi) {
    const int per_metre = Rounded(canvas.dpi / 0.0254);
    image.setDotsPerMeterX(per_metre);
    image.setDotsPerMeterY(per_metre);
  }
  QPainter p(&image);
  if (canvas.pixels != canvas.logical) {
    p.scale(
        static_cast<double>(canvas.pixels.width()) / canvas.logical.width(),
        static_cast<double>(canvas.pixels.height()) / canvas.logical.height());
  }
  draw(p, canvas.logical);
  p.end();
  return PngOf(image);
}

// The SVG's coordinates are the logical pixels; its declared size is the
// canvas's at its dpi.
QByteArray Svg(const Canvas& canvas, const PictureDrawing& draw,
               const QString& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(canvas.logical);
  svg.setViewBox(QRect(QPoint(0, 0), canvas.logical));
  svg.setResolution(
      Rounded(canvas.dpi * canvas.logical.width() / canvas.pixels.width()));
  svg.setTitle(title);
  QPainter p;
  if (!p.begin(&svg)) {
    throw std::runtime_error("the picture could not be encoded as SVG");
  }
  draw(p, canvas.logical);
  p.end();
  return bytes;
}

// One page of the canvas's size at its dpi, drawn in logical pixels.
QByteArray Pdf(const Canvas& canvas, const PictureDrawing& draw,
               const QString& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setTitle(title);
  pdf.setCreator(QStringLiteral("pkhsim"));
  const double layout_dpi =
      canvas.dpi * canvas.logical.width() / canvas.pixels.width();
  pdf.setResolution(Rounded(layout_dpi));
  const double mm_per_pixel = kCentimetresPerInch * 10 / layout_dpi;
  pdf.setPageSize(QPageSize(QSizeF(canvas.logical.width() * mm_per_pixel,
                                   canvas.logical.height() * mm_per_pixel),
                            QPageSize::Millimeter));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter p;
  if (!p.begin(&pdf)) {
    throw std::runtime_error("the picture could not be encoded as PDF");
  }
  // The page's device pixels round its size in millimetres: fit the
  // logical canvas to them.
  p.scale(static_cast<double>(pdf.width()) / canvas.logical.width(),
          static_cast<double>(pdf.height()) / canvas.logical.height());
  draw(p, canvas.logical);
  p.end();
  return bytes;
}

// The bytes `encode` gives, as the file at `path` of `files`; a picture Qt
// cannot encode is a FileWriteError naming `path`.
template <typename Encode>
void WriteEncoded(FileSet& files, const std::filesystem::path& path,
                  const Encode& encode) {
  QByteArray bytes;
  try {
    bytes = encode();
  } catch (const std::runtime_error& error) {
    throw FileWriteError(path, error.what());
  }
  files.Write(path, std::string_view(bytes.constData(),
                                     static_cast<std::size_t>(bytes.size())));
}

}  // namespace

Canvas CanvasOf(const PictureOptions& options, QSize natural, QSize least) {
  if (!options.size) return {natural, natural, kScreenDpi};
  const PictureSize& size = *options.size;
  Canvas canvas;
  if (!size.centimetres) {
    const QSize pixels(Rounded(size.width), Rounded(size.height));
    canvas = {pixels, pixels, kScreenDpi};
  } else {
    const auto inches = [](double cm) { return cm / kCentimetresPerInch; };
    canvas = {QSize(Rounded(inches(size.width) * kLayoutPixelsPerInch),
                    Rounded(inches(size.height) * kLayoutPixelsPerInch)),
              QSize(Rounded(inches(size.width) * size.dpi),
                    Rounded(inches(size.height) * size.dpi)),
              static_cast<double>(size.dpi)};
  }
  // Too small a canvas for the layout is laid out larger by one factor
  // both ways, so that the picture keeps its shape and its text prints
  // smaller, but whole.
  const double grow = std::max(
      {1.0, static_cast<double>(least.width()) / canvas.logical.width(),
       static_cast<double>(least.height()) / canvas.logical.height()});
  if (grow > 1) {
    canvas.logical = QSize(
        std::max(least.width(), Rounded(canvas.logical.width() * grow)),
        std::max(least.height(), Rounded(canvas.logical.height() * grow)));
  }
  return canvas;
}

QByteArray EncodePicture(const PictureOptions& options, QSize natural,
                         const PictureDrawing& draw, const QString& title,
                         QSize least) {
  const Canvas canvas = CanvasOf(options, natural, least);
  switch (options.format) {
    case PictureFormat::kSvg:
      return Svg(canvas, draw, title);
    case PictureFormat::kPdf:
      return Pdf(canvas, draw, title);
    case PictureFormat::kPng:
      break;
  }
  return Png(canvas, draw);
}

void WritePng(FileSet& files, const std::filesystem::path& path,
              const QImage& image) {
  WriteEncoded(files, path, [&] { return PngOf(image); });
}

void WritePng(const std::filesystem::path& path, const QImage& image) {
  FileSet files;
  WritePng(files, path, image);
  files.Commit();
}

void WritePicture(FileSet& files, const std::filesystem::path& path,
                  const PictureOptions& options, QSize natural,
                  const PictureDrawing& draw, const QString& title,
                  QSize least) {
  WriteEncoded(files, path, [&] {
    return EncodePicture(options, natural, draw, title, least);
  });
}

QByteArray EncodeResultsPicture(const ResultsTable& table,
                                const PlotContext& context,
                                const PictureOptions& options) {
  const QSize natural(kPlotWidth, kPlotHeight);
  const QSize least(kLeastPlotWidth, kLeastPlotHeight);
  const ResultsFigure figure = ResultsFigureOf(
      table, context, CanvasOf(options, natural, least).logical);
  return EncodePicture(
      options, natural,
      [&figure](QPainter& p, QSize logical) {
        DrawResultsFigure(p, logical, figure);
      },
      figure.title, least);
}

std::filesystem::path PicturePathFor(const std::filesystem::path& results,
                                     PictureFormat format) {
  std::filesystem::path picture = results;
  picture.replace_extension(std::string(ExtensionOf(format)));
  return picture;
}

std::filesystem::path PlotBeside(FileSet& files,
                                 const std::filesystem::path& results,
                                 const ResultsTable& table,
                                 const PlotContext& context,
                                 const PictureOptions& options) {
  std::filesystem::path picture = PicturePathFor(results, options.format);
  if (picture == results) {
    throw std::runtime_error("\"" + results.string() +
                             "\" would be replaced by its own picture");
  }
  WriteEncoded(files, picture,
               [&] { return EncodeResultsPicture(table, context, options); });
  return picture;
}

PictureWriter PicturesBesideResults(const PictureOptions& options) {
  return [options](FileSet& files, const std::filesystem::path& results_file,
                   const ResultsTable& table, LearningModel model,
                   std::int32_t experiment) {
    if (table.source.group.empty()) {
      return PlotBeside(files, results_file, table, {model, experiment},
                        options);
    }
    return PlotBeside(files, results_file, table,
                      {model, BuiltInExperimentOf(table.source), table.source},
                      options);
  };
}

}  // namespace pkhsim::plot
