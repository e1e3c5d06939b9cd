#include "plot/picture_file.h"

#include <QBuffer>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "output/file_writer.h"

namespace pkhsim::plot {
namespace {

// Qt's own resolution, which a picture without a size declares.
constexpr double kScreenDpi = 96;
constexpr double kCentimetresPerInch = 2.54;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kPointsPerInch = 72;
// A canvas that does not fit is laid out on at most this many times its
// logical pixels.
constexpr double kMostGrowth = 8;

int Rounded(double value) { return static_cast<int>(std::lround(value)); }

QByteArray PngOf(const QImage& image) {
  QByteArray bytes;
  // The buffer writes into `bytes` without owning it, so `bytes` is declared first and outlives
  // it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    throw std::runtime_error("the picture could not be encoded as PNG");
  }
  return bytes;
}

QByteArray Png(const Canvas& canvas, const PictureDrawing& draw) {
  // Qt leaves the pixels of a new image uninitialised, so `draw` has to paint the background
  // itself.
  QImage image(canvas.pixels, QImage::Format_RGB32);
  if (canvas.dpi != kScreenDpi) {
    // PNG stores its resolution per metre: 300 dpi becomes 300 / 0.0254, rounded to 11811.
    const int per_metre = Rounded(canvas.dpi / 0.0254);
    image.setDotsPerMeterX(per_metre);
    image.setDotsPerMeterY(per_metre);
  }
  QPainter p(&image);
  if (canvas.pixels != canvas.logical) {
    // Each axis has its own factor because the sides were rounded separately: 8.5 cm at 300 dpi is
    // 602 logical pixels on 1004 device pixels, a factor of 1.668 rather than exactly 300 / 180.
    p.scale(
        static_cast<double>(canvas.pixels.width()) / canvas.logical.width(),
        static_cast<double>(canvas.pixels.height()) / canvas.logical.height());
  }
  draw(p, canvas.logical);
  p.end();
  return PngOf(image);
}

// `value` in fixed notation with `decimals` decimals, trailing zeros (and
// a trailing point) dropped when `trim`.
std::string Fixed(double value, int decimals, bool trim) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value,
                                 std::chars_format::fixed, decimals)
                       .ptr;
  std::string fixed(text, end);
  if (trim && fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0') fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  return fixed;
}

// `bytes` with the text between the first `from` after `start` and the
// `to` after it replaced by `text`; unchanged when either is missing.
void ReplaceBetween(QByteArray& bytes, qsizetype start, const QByteArray& from,
                    const QByteArray& to, const std::string& text) {
  const qsizetype at = bytes.indexOf(from, start);
  if (at < 0) return;
  const qsizetype begin = at + from.size();
  const qsizetype end = bytes.indexOf(to, begin);
  if (end < 0) return;
  bytes.replace(begin, end - begin, QByteArray::fromStdString(text));
}

// Qt writes each text's font by the family asked for ("Sans Serif"),
// which no SVG reader knows: each is written instead as the family the
// text was laid out in, which fontconfig gave for it ("DejaVu Sans"), and
// the generic family after it, so that a browser or an editor keeps the
// layout, or comes close without the font.
void NameLaidOutFonts(QByteArray& bytes) {
  const QByteArray attribute = "font-family=\"";
  std::map<QByteArray, QByteArray> written;
  for (qsizetype at = bytes.indexOf(attribute); at >= 0;
       at = bytes.indexOf(attribute, at)) {
    const qsizetype begin = at + attribute.size();
    const qsizetype end = bytes.indexOf('"', begin);
    if (end < 0) return;
    const QByteArray asked = bytes.mid(begin, end - begin);
    auto known = written.find(asked);
    if (known == written.end()) {
      const QString family =
          QFontInfo(QFont(QString::fromUtf8(asked))).family();
      // A name with quotes or markup in it would need escaping: the
      // generic family alone then.
      const bool plain =
          !family.isEmpty() &&
          !family.contains(QRegularExpression(QStringLiteral("[\"'&<>]")));
      known = written
                  .emplace(asked, (plain ? "'" + family.toUtf8() + "', " : "") +
                                      QByteArray("sans-serif"))
                  .first;
    }
    bytes.replace(begin, end - begin, known->second);
    at = begin + known->second.size() + 1;
  }
}

// The SVG's coordinates are the logical pixels; its declared size is the
// canvas's millimetres. Qt declares them from a whole-number resolution,
// a fraction of a millimetre off: the root element says them exactly.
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
  buffer.close();
  NameLaidOutFonts(bytes);
  const qsizetype root = bytes.indexOf("<svg");
  if (root >= 0) {
    ReplaceBetween(bytes, root, " width=\"", "mm\"",
                   Fixed(canvas.millimetres.width(), 4, true));
    ReplaceBetween(bytes, root, " height=\"", "mm\"",
                   Fixed(canvas.millimetres.height(), 4, true));
  }
  return bytes;
}

// The page's media box in exactly the canvas's size: Qt writes it in
// whole points, "/MediaBox [0 0 482.000000 312.000000]", which the exact
// sizes (no more digits before the point: a size rounded up has as many
// or more) replace in as many bytes, padded with spaces, so that no offset
// in the file moves.
void SetExactMediaBox(QByteArray& bytes, QSizeF points) {
  const QByteArray box = "/MediaBox [0 0 ";
  const qsizetype at = bytes.indexOf(box);
  if (at < 0) return;
  const qsizetype begin = at + box.size();
  const qsizetype end = bytes.indexOf(']', begin);
  if (end < 0) return;
  std::string exact =
      Fixed(points.width(), 6, false) + " " + Fixed(points.height(), 6, false);
  const auto length = static_cast<std::size_t>(end - begin);
  if (exact.size() > length) return;
  exact.insert(0, length - exact.size(), ' ');
  bytes.replace(begin, end - begin, QByteArray::fromStdString(exact));
}

// One page of the canvas's millimetres, drawn in logical pixels.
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
  pdf.setPageSize(QPageSize(canvas.millimetres, QPageSize::Millimeter));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter p;
  if (!p.begin(&pdf)) {
    throw std::runtime_error("the picture could not be encoded as PDF");
  }
  // The page is as many device pixels as its exact size holds.
  const double per_mm = pdf.resolution() / kMillimetresPerInch;
  p.scale(canvas.millimetres.width() * per_mm / canvas.logical.width(),
          canvas.millimetres.height() * per_mm / canvas.logical.height());
  draw(p, canvas.logical);
  p.end();
  buffer.close();
  SetExactMediaBox(bytes,
                   canvas.millimetres * (kPointsPerInch / kMillimetresPerInch));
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

QSize Scaled(QSize size, double factor) {
  return {Rounded(size.width() * factor), Rounded(size.height() * factor)};
}

}  // namespace

Canvas CanvasOf(const PictureOptions& options, QSize natural,
                const LayoutFits& fits) {
  const auto millimetres_at = [](QSize pixels, double dpi) {
    return QSizeF(pixels.width() * kMillimetresPerInch / dpi,
                  pixels.height() * kMillimetresPerInch / dpi);
  };
  if (!options.size) {
    return {natural, natural, kScreenDpi, millimetres_at(natural, kScreenDpi)};
  }
  const PictureSize& size = *options.size;
  const auto inches = [](double cm) { return cm / kCentimetresPerInch; };
  const auto laid_out = [&](double per_inch) {
    return QSize(Rounded(inches(size.width) * per_inch),
                 Rounded(inches(size.height) * per_inch));
  };
  Canvas canvas;
  if (!size.centimetres) {
    const QSize pixels(Rounded(size.width), Rounded(size.height));
    canvas = {pixels, pixels, kScreenDpi, millimetres_at(pixels, kScreenDpi)};
  } else {
    canvas = {laid_out(kLayoutPixelsPerInch),
              QSize(Rounded(inches(size.width) * size.dpi),
                    Rounded(inches(size.height) * size.dpi)),
              static_cast<double>(size.dpi),
              QSizeF(size.width * 10, size.height * 10)};
  }
  if (!fits || fits(canvas.logical, true)) return canvas;
  if (size.centimetres) {
    canvas.logical = laid_out(kSmallLayoutPixelsPerInch);
    if (fits(canvas.logical, true)) return canvas;
  }
  // A picture in pixels is for a screen, which may show its text smaller:
  // made whole where it can be. One in centimetres keeps its 7 points,
  // made readable.
  const bool whole =
      !size.centimetres && fits(Scaled(canvas.logical, kMostGrowth), true);
  if (!whole && fits(canvas.logical, false)) return canvas;
  // The fewest logical pixels that fit, to a thousandth of the factor,
  // the picture keeping its shape and its text printing smaller, but
  // readable.
  double low = 1, high = kMostGrowth;
  if (!fits(Scaled(canvas.logical, high), whole)) {
    canvas.logical = Scaled(canvas.logical, high);
    return canvas;
  }
  while (high - low > 1e-3) {
    const double middle = (low + high) / 2;
    (fits(Scaled(canvas.logical, middle), whole) ? high : low) = middle;
  }
  canvas.logical = Scaled(canvas.logical, high);
  return canvas;
}

double PointsOf(const Canvas& canvas, double pixels) {
  return pixels * canvas.millimetres.width() / canvas.logical.width() /
         kMillimetresPerInch * kPointsPerInch;
}

QByteArray EncodePicture(PictureFormat format, const Canvas& canvas,
                         const PictureDrawing& draw, const QString& title) {
  switch (format) {
    case PictureFormat::kSvg:
      return Svg(canvas, draw, title);
    case PictureFormat::kPdf:
      return Pdf(canvas, draw, title);
    case PictureFormat::kPng:
      break;
  }
  return Png(canvas, draw);
}

QByteArray EncodePicture(const PictureOptions& options, QSize natural,
                         const PictureDrawing& draw, const QString& title,
                         const LayoutFits& fits) {
  return EncodePicture(options.format, CanvasOf(options, natural, fits), draw,
                       title);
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
                  const LayoutFits& fits) {
  WriteEncoded(files, path, [&] {
    return EncodePicture(options, natural, draw, title, fits);
  });
}

QByteArray EncodeFigure(const ResultsFigure& figure,
                        const PictureOptions& options,
                        const std::vector<ObservedPoint>& points) {
  return EncodePicture(
      options, QSize(kPlotWidth, kPlotHeight),
      [&](QPainter& p, QSize logical) {
        const std::array<PanelGeometry, 3> geometry =
            DrawResultsFigure(p, logical, figure);
        if (!points.empty()) DrawObservedPoints(p, geometry, points);
      },
      figure.title,
      [&figure](QSize logical, bool whole) {
        return ResultsFigureFits(figure, logical, whole);
      });
}

void WriteFigure(FileSet& files, const std::filesystem::path& path,
                 const ResultsFigure& figure, const PictureOptions& options,
                 const std::vector<ObservedPoint>& points) {
  WriteEncoded(files, path,
               [&] { return EncodeFigure(figure, options, points); });
}

QByteArray EncodeResultsPicture(const ResultsTable& table,
                                const PlotContext& context,
                                const PictureOptions& options) {
  const ResultsFigure figure = ResultsFigureOf(table, context, options.choice);
  if (figure.drawn.empty()) {
    throw std::runtime_error("it has none of the cues and compounds asked for");
  }
  return EncodeFigure(figure, options);
}

std::filesystem::path PicturePathFor(const std::filesystem::path& results,
                                     PictureFormat format) {
  std::filesystem::path picture = results;
  // Only the last extension is replaced: run.1.csv becomes run.1.png.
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

PictureWriter PicturesBesideResults(const PictureOptions& options,
                                    const ColourOrder& colours) {
  return [options, colours](FileSet& files,
                            const std::filesystem::path& results_file,
                            const ResultsTable& table, LearningModel model,
                            std::int32_t experiment) {
    if (table.source.group.empty()) {
      return PlotBeside(files, results_file, table,
                        {model, experiment, {}, colours}, options);
    }
    return PlotBeside(
        files, results_file, table,
        {model, BuiltInExperimentOf(table.source), table.source, colours},
        options);
  };
}

std::filesystem::path ComparePicturePath(const std::filesystem::path& folder,
                                         std::optional<LearningModel> model,
                                         const std::string& design,
                                         const std::vector<std::string>& series,
                                         PictureFormat format) {
  std::string name;
  if (model) name = std::string(LearningModelName(*model)) + " ";
  if (!design.empty()) name += design + " ";
  name += "compare ";
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (i > 0) name += ",";
    name += series[i];
  }
  return folder / (name + std::string(ExtensionOf(format)));
}

void WriteComparePicture(FileSet& files, const std::filesystem::path& path,
                         const std::vector<GroupTable>& groups,
                         std::optional<LearningModel> model,
                         const ColourOrder& colours,
                         const PictureOptions& options) {
  WriteEncoded(files, path, [&] {
    const ResultsFigure figure = CompareFigureOf(
        groups, model, options.choice.compare, colours, options.choice.panels);
    if (figure.drawn.empty()) {
      throw std::runtime_error(
          "no group has the cues and compounds to compare in the panels "
          "asked for");
    }
    return EncodeFigure(figure, options);
  });
}

}  // namespace pkhsim::plot
