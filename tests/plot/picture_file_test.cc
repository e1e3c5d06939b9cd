#include "plot/picture_file.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
  const BlockCurves curves =
      testing_support::RunBuiltInGroup(3, params, source);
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
  // 17 cm = 6.693 in: 2008 pixels at 300 dpi, laid out on 1205 at 180, its
  // 20-pixel text at 8 pt; 11 cm = 4.331 in: 1299 and 780.
  const PictureOptions print{PictureFormat::kPng,
                             PictureSize{17, 11, true, 300}};
  const Canvas roomy = CanvasOf(print, natural);
  EXPECT_EQ(roomy.pixels, QSize(2008, 1299));
  EXPECT_EQ(roomy.logical, QSize(1205, 780));
  EXPECT_EQ(roomy.dpi, 300);
  EXPECT_EQ(roomy.millimetres, QSizeF(170, 110));
  EXPECT_DOUBLE_EQ(PointsOf(roomy, 20), 20 * 170 / 1205.0 / 25.4 * 72);
  // A layout that needs more room than 8-point text leaves: laid out at 7
  // points (205.7 pixels an inch), 1377 × 891.
  const auto at_least = [](QSize least) {
    return [least](QSize logical, bool) {
      return logical.width() >= least.width() &&
             logical.height() >= least.height();
    };
  };
  const Canvas seven = CanvasOf(print, natural, at_least({1300, 800}));
  EXPECT_EQ(seven.logical, QSize(1377, 891));
  EXPECT_EQ(seven.pixels, QSize(2008, 1299));
  EXPECT_NEAR(PointsOf(seven, 20), 7, 0.01);
  // More room than that: the fewest logical pixels that fit, by one factor
  // both ways (1000 / 891 = 1.1223), the pixels as asked.
  const Canvas small = CanvasOf(print, natural, at_least({1400, 1000}));
  EXPECT_NEAR(small.logical.height(), 1000, 1);
  EXPECT_NEAR(small.logical.width(), 1377 * 1000 / 891.0, 2);
  EXPECT_GE(small.logical.width(), 1400);
  EXPECT_EQ(small.pixels, QSize(2008, 1299));
  // A size in pixels takes no smaller text, only more logical pixels.
  const Canvas square = CanvasOf({PictureFormat::kPng, PictureSize{600, 600}},
                                 natural, at_least({1400, 1000}));
  EXPECT_NEAR(square.logical.width(), 1400, 2);
  EXPECT_EQ(square.logical.width(), square.logical.height());
  EXPECT_EQ(square.pixels, QSize(600, 600));
}

// What a picture draws where it is laid out on `logical` pixels.
std::vector<testing_support::DrawnText> TextsOf(const ResultsFigure& figure,
                                                QSize logical) {
  testing_support::TextRecorder drawn(logical);
  QPainter p(&drawn);
  DrawResultsFigure(p, logical, figure);
  p.end();
  return drawn.texts();
}

// At the print sizes a journal asks for and at the one the README shows,
// every experiment's picture draws all of its text at 7 points or more,
// none outside the picture or over another, each axis title beside its
// own panel; all of it whole (none cut short with an ellipsis) but, at
// 8.5 cm and less, where the labels of phases over the panels or the
// notes beside them do not fit at 7 points.
TEST(PictureFileTest, PrintSizesDrawEveryTextWholeAndLargeEnough) {
  RunParameters params;
  params.seed = 4242;
  const QSize natural(kPlotWidth, kPlotHeight);
  const struct {
    PictureSize size;
    std::vector<FigurePanel> panels;
    std::vector<std::string> cues;
    bool whole = true;
  } cases[] = {
      {{17, 11, true, 300}, {}, {}},
      {{8.5, 8.5, true, 300}, {}, {}, false},
      // At 6 cm high, of experiment 1's eight cues its first four.
      {{8.5, 6, true, 300},
       {FigurePanel::kVNet, FigurePanel::kCompounds},
       {"A", "B", "X", "Y", "AY+", "BY-"},
       false},
      {{25, 8.5, true, 300}, {}, {}},
      {{4, 4, true, 300}, {FigurePanel::kVNet}, {"A", "B"}, false},
      {{600, 600}, {}, {}},
  };
  for (const auto& c : cases) {
    for (std::int32_t experiment = 1; experiment <= 4; ++experiment) {
      SCOPED_TRACE(std::to_string(c.size.width) + "x" +
                   std::to_string(c.size.height) + ", experiment " +
                   std::to_string(experiment));
      RandomSource source(params.seed);
      const ResultsTable table = ParseResultsFile(FormatResultsFile(
          {experiment, params, testing_support::BuiltInGroup(experiment),
           testing_support::RunBuiltInGroup(experiment, params, source)},
          "."));
      FigureChoice choice;
      choice.panels = c.panels;
      choice.cues = c.cues;
      const ResultsFigure figure =
          ResultsFigureOf(table, {LearningModel::PKH, experiment}, choice);
      const Canvas canvas =
          CanvasOf({PictureFormat::kPdf, c.size}, natural,
                   [&figure](QSize logical, bool whole) {
                     return ResultsFigureFits(figure, logical, whole);
                   });
      const QSize logical = canvas.logical;
      const std::vector<testing_support::DrawnText> texts =
          TextsOf(figure, logical);
      const QRectF picture(QPointF(0, 0), logical);
      const auto geometry = ResultsFigureRanges(logical, figure);
      const QRectF& top = geometry[figure.drawn.front()].area;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string text = texts[i].text.toStdString();
        if (texts[i].text.contains(QChar(0x2026))) {
          // A phase's label, over the first panel, or a note, in a legend.
          EXPECT_FALSE(c.whole) << text;
          EXPECT_TRUE(texts[i].box.bottom() < top.top() ||
                      texts[i].box.left() > top.right())
              << text;
        }
        EXPECT_TRUE(picture.contains(texts[i].box)) << text;
        if (c.size.centimetres) {
          // Within the rounding to whole logical pixels.
          EXPECT_GE(PointsOf(canvas, texts[i].pixels), 6.99) << text;
        }
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
          EXPECT_FALSE(texts[i]
                           .box.adjusted(1, 1, -1, -1)
                           .intersects(texts[j].box.adjusted(1, 1, -1, -1)))
              << text << " | " << texts[j].text.toStdString();
        }
      }
      // An axis title is drawn upright left of the ticks' labels, beside its
      // own panel.
      for (const std::size_t k : figure.drawn) {
        const QRectF& area = geometry[k].area;
        QRectF title;
        for (const testing_support::DrawnText& text : texts) {
          const double middle = text.box.center().y();
          if (text.upright && text.box.right() <= area.left() &&
              middle > area.top() && middle < area.bottom()) {
            title = title.united(text.box);
          }
        }
        EXPECT_FALSE(title.isEmpty()) << k;
        EXPECT_GE(title.top(), area.top()) << k;
        EXPECT_LE(title.bottom(), area.bottom()) << k;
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
  // Exactly the size asked for, in millimetres: 1600 × 1200 pixels at 96 a
  // inch, 17 × 11 cm, 8.5 × 6 cm.
  for (const auto& [size, declared] :
       {std::pair{std::optional<PictureSize>(),
                  "423.3333mm\" height=\"317.5mm"},
        std::pair{std::optional(PictureSize{17, 11, true, 300}),
                  "170mm\" height=\"110mm"},
        std::pair{std::optional(PictureSize{8.5, 6, true, 300}),
                  "85mm\" height=\"60mm"}}) {
    const QByteArray sized =
        EncodeResultsPicture(table, context, {PictureFormat::kSvg, size});
    EXPECT_TRUE(sized.contains(QByteArray("<svg width=\"") + declared + "\""))
        << sized.left(200).toStdString();
    EXPECT_TRUE(QSvgRenderer(sized).isValid());
  }
  // Each text names the family it was laid out in, one the fonts on the
  // machine have, then the generic family: not Qt's "Sans Serif", which no
  // SVG reader finds.
  const QString laid_out = QFontInfo(QFont()).family();
  EXPECT_TRUE(QFontDatabase::families().contains(laid_out))
      << laid_out.toStdString();
  std::set<QString> families;
  QXmlStreamReader fonts(svg);
  while (!fonts.atEnd()) {
    if (fonts.readNext() == QXmlStreamReader::StartElement &&
        fonts.attributes().hasAttribute(QStringLiteral("font-family"))) {
      families.insert(
          fonts.attributes().value(QStringLiteral("font-family")).toString());
    }
  }
  EXPECT_EQ(families, std::set<QString>{"'" + laid_out + "', sans-serif"});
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
  // Read without a complaint: the exact size written over Qt's moved no
  // offset in the file.
  const std::string info = Output("pdfinfo " + quoted + " 2>&1");
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  ASSERT_FALSE(info.empty()) << "pdfinfo could not read it";
  int pages = 0;
  const std::size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + pages_at, "Pages: %d", &pages), 1);
  EXPECT_EQ(pages, 1);
  // 17 × 11 cm are 481.89 × 311.81 points, exactly as pdfinfo shows them.
  double width = 0, height = 0;
  const std::size_t at = info.find("Page size:");
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(
      std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height),
      2);
  EXPECT_NEAR(width, 170 / 25.4 * 72, 0.005);
  EXPECT_NEAR(height, 110 / 25.4 * 72, 0.005);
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
