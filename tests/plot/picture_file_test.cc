#include "plot/picture_file.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cstdio>
#include <set>
#include <string>

#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "tests/support/built_in_group.h"
#include "tests/support/drawn_text.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::plot {
namespace {

ResultsTable TableOfExperiment3() {
  RunParameters params;
  params.subjects = 4;
  params.seed = 11;
  RandomSource source(11);
  const BlockCurves curves = RunExperiment(3, params, source);
  return ParseResultsFile(FormatResultsFile(
      {3, params, testing_support::BuiltInGroup(3), curves}, "."));
}

// What a command prints on its standard output; empty when it fails.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    out.append(buffer, n);
  }
  return pclose(pipe) == 0 ? out : std::string();
}

// The text of every <text> element of an SVG, spaces simplified.
std::set<QString> SvgTexts(const QByteArray& svg) {
  std::set<QString> texts;
  QXmlStreamReader reader(svg);
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement &&
        reader.name() == QStringLiteral("text")) {
      texts.insert(
          reader.readElementText(QXmlStreamReader::IncludeChildElements)
              .simplified());
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return texts;
}

TEST(PictureFileTest, CanvasesInPixelsAndInCentimetres) {
  const QSize natural(kPlotWidth, kPlotHeight);
  const Canvas own = CanvasOf({}, natural);
  EXPECT_EQ(own.logical, natural);
  EXPECT_EQ(own.pixels, natural);
  const Canvas pixels =
      CanvasOf({PictureFormat::kPng, PictureSize{1600, 1000}}, natural);
  EXPECT_EQ(pixels.logical, QSize(1600, 1000));
  EXPECT_EQ(pixels.pixels, QSize(1600, 1000));
  // 17 cm = 6.693 in: 2008 pixels at 300 dpi, laid out on 1205 at 180;
  // 11 cm = 4.331 in: 1299 and 780.
  const Canvas print =
      CanvasOf({PictureFormat::kPng, PictureSize{17, 11, true, 300}}, natural);
  EXPECT_EQ(print.pixels, QSize(2008, 1299));
  EXPECT_EQ(print.logical, QSize(1205, 780));
  EXPECT_EQ(print.dpi, 300);
  // Fewer logical pixels than the layout needs: 780 grows to 1000, by
  // 1.2821, and 1205 with it to 1545; the pixels stay as asked.
  const QSize least(kLeastPlotWidth, kLeastPlotHeight);
  const Canvas small = CanvasOf(
      {PictureFormat::kPdf, PictureSize{17, 11, true, 300}}, natural, least);
  EXPECT_EQ(small.logical, QSize(1545, 1000));
  EXPECT_EQ(small.pixels, QSize(2008, 1299));
  // 600 × 600 pixels: 1400 / 600 the larger factor.
  const Canvas square =
      CanvasOf({PictureFormat::kPng, PictureSize{600, 600}}, natural, least);
  EXPECT_EQ(square.logical, QSize(1400, 1400));
  EXPECT_EQ(square.pixels, QSize(600, 600));
  // Large enough already: laid out as asked.
  EXPECT_EQ(
      CanvasOf({PictureFormat::kPng, PictureSize{1600, 1000}}, natural, least)
          .logical,
      QSize(1600, 1000));
}

// At the smallest print sizes the options take, and at the one the README
// shows, every experiment's picture draws all of its text whole: none cut
// short with an ellipsis, none outside the picture or over another, each
// axis title beside its own panel.
TEST(PictureFileTest, PrintSizesDrawEveryTextWhole) {
  RunParameters params;
  params.seed = 4242;
  const QSize natural(kPlotWidth, kPlotHeight);
  const QSize least(kLeastPlotWidth, kLeastPlotHeight);
  for (const PictureSize size :
       {PictureSize{17, 11, true, 300}, PictureSize{8.5, 8.5, true, 300},
        PictureSize{25, 8.5, true, 300}, PictureSize{600, 600}}) {
    const QSize logical =
        CanvasOf({PictureFormat::kPdf, size}, natural, least).logical;
    for (std::int32_t experiment = 1; experiment <= 4; ++experiment) {
      SCOPED_TRACE(std::to_string(size.width) + "x" +
                   std::to_string(size.height) + ", experiment " +
                   std::to_string(experiment));
      RandomSource source(params.seed);
      const ResultsTable table = ParseResultsFile(FormatResultsFile(
          {experiment, params, testing_support::BuiltInGroup(experiment),
           RunExperiment(experiment, params, source)},
          "."));
      const ResultsFigure figure =
          ResultsFigureOf(table, {LearningModel::PKH, experiment}, logical);
      testing_support::TextRecorder drawn(logical);
      QPainter p(&drawn);
      const auto geometry = DrawResultsFigure(p, logical, figure);
      p.end();
      const QRectF picture(QPointF(0, 0), logical);
      const auto& texts = drawn.texts();
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string text = texts[i].text.toStdString();
        EXPECT_FALSE(texts[i].text.contains(QChar(0x2026))) << text;
        EXPECT_TRUE(picture.contains(texts[i].box)) << text;
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
          EXPECT_FALSE(texts[i]
                           .box.adjusted(1, 1, -1, -1)
                           .intersects(texts[j].box.adjusted(1, 1, -1, -1)))
              << text << " | " << texts[j].text.toStdString();
        }
      }
      // An axis title is drawn upright in the axis's leftmost 30 pixels,
      // in runs of one font each ("associability ", "α").
      for (std::size_t k = 0; k < geometry.size(); ++k) {
        const QRectF& area = geometry[k].area;
        QRectF title;
        for (const testing_support::DrawnText& text : texts) {
          const double middle = text.box.center().y();
          if (text.box.right() <= area.left() - 99 &&
              middle > area.top() - 60 && middle < area.bottom() + 60) {
            title = title.united(text.box);
          }
        }
        EXPECT_GE(title.top(), area.top()) << k;
        EXPECT_LE(title.bottom(), area.bottom()) << k;
        EXPECT_GT(title.height(), 100) << k;
      }
    }
  }
}

TEST(PictureFileTest, ThePngInCentimetresHasItsPixelsAndItsDpi) {
  const QByteArray png = EncodeResultsPicture(
      TableOfExperiment3(), {LearningModel::PKH, 3},
      {PictureFormat::kPng, PictureSize{17, 11, true, 300}});
  QImage image;
  ASSERT_TRUE(image.loadFromData(png, "PNG"));
  EXPECT_EQ(image.size(), QSize(2008, 1299));
  // 300 per inch: 11811 per metre.
  EXPECT_EQ(image.dotsPerMeterX(), 11811);
}

// The SVG and the PDF are drawn by the figure's one drawing: they carry
// every text the figure draws (each curve's legend entry, the caption, the
// phases), and parse as their formats.
TEST(PictureFileTest, SvgAndPdfParseAndCarryTheFiguresSeries) {
  const ResultsTable table = TableOfExperiment3();
  const PlotContext context{LearningModel::PKH, 3};
  const ResultsFigure figure = ResultsFigureOf(table, context);
  testing_support::TextRecorder drawn({kPlotWidth, kPlotHeight});
  {
    QPainter p(&drawn);
    DrawResultsFigure(p, {kPlotWidth, kPlotHeight}, figure);
  }
  std::set<QString> series;
  for (const Panel& panel : figure.panels) {
    for (const Curve& curve : panel.curves) series.insert(curve.name);
  }
  EXPECT_EQ(series,
            (std::set<QString>{"A", "B", "X", "Y", "AY+", "AX-", "BY-"}));

  const QByteArray svg =
      EncodeResultsPicture(table, context, {PictureFormat::kSvg, {}});
  QSvgRenderer renderer(svg);
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBox(), QRect(0, 0, kPlotWidth, kPlotHeight));
  const std::set<QString> svg_texts = SvgTexts(svg);
  for (const testing_support::DrawnText& text : drawn.texts()) {
    EXPECT_TRUE(svg_texts.count(text.text.simplified()))
        << text.text.toStdString();
  }
  for (const QString& name : series) EXPECT_TRUE(svg_texts.count(name));

  testing_support::TempDir dir;
  FileSet files;
  const auto pdf =
      PlotBeside(files, dir / "PKH Kestrovane expt3.txt", table, context,
                 {PictureFormat::kPdf, PictureSize{17, 11, true, 300}});
  files.Commit();
  EXPECT_EQ(pdf, dir / "PKH Kestrovane expt3.pdf");
  const std::string quoted = "'" + pdf.string() + "'";
  const std::string info = Output("pdfinfo " + quoted);
  ASSERT_FALSE(info.empty()) << "pdfinfo could not read it";
  int pages = 0;
  const std::size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + pages_at, "Pages: %d", &pages), 1);
  EXPECT_EQ(pages, 1);
  // 17 × 11 cm are 481.9 × 311.8 points.
  double width = 0, height = 0;
  const std::size_t at = info.find("Page size:");
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(
      std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height),
      2);
  EXPECT_NEAR(width, 481.9, 1);
  EXPECT_NEAR(height, 311.8, 1);
  const QString words =
      QString::fromStdString(Output("pdftotext -raw " + quoted + " -"))
          .simplified();
  for (const QString& name : series) {
    EXPECT_TRUE(words.contains(name)) << name.toStdString();
  }
  EXPECT_TRUE(words.contains(figure.caption.simplified()))
      << words.toStdString();
  EXPECT_TRUE(words.contains("phase 1: AX+ BY+ X- Y-"));
}

}  // namespace
}  // namespace pkhsim::plot
