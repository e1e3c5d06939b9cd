#include "plot/results_plot.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/group_design.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "pkhsim/design.h"
#include "plot/picture_file.h"
#include "tests/support/built_in_group.h"
#include "tests/support/drawn_text.h"
#include "tests/support/painted_strokes.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::plot {
namespace {

ResultsTable TableOfRun(int experiment) {
  RunParameters params;
  params.subjects = 5;
  params.seed = 9;
  RandomSource source(9);
  const BlockCurves curves =
      testing_support::RunBuiltInGroup(experiment, params, source);
  const GroupDesign group = testing_support::BuiltInGroup(experiment);
  return ParseResultsFile(
      FormatResultsFile({experiment, params, group, curves}, "."));
}

// The palette's first colours, in the order a figure's curves take them.
const QColor kColours[] = {QColor(0x00, 0x00, 0x00), QColor(0xE6, 0x9F, 0x00),
                           QColor(0x00, 0x72, 0xB2), QColor(0x00, 0x9E, 0x73)};

bool Near(QRgb pixel, const QColor& colour) {
  return std::abs(qRed(pixel) - colour.red()) < 30 &&
         std::abs(qGreen(pixel) - colour.green()) < 30 &&
         std::abs(qBlue(pixel) - colour.blue()) < 30;
}

// The distance from `p` to the line through `points`, in pixels.
double DistanceToLine(const QPointF& p, const std::vector<QPointF>& points) {
  double nearest = INFINITY;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const QPointF a = points[i];
    const QPointF ab = points[i + 1] - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t =
        length2 > 0
            ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0)
            : 0.0;
    const QPointF d = p - (a + t * ab);
    nearest = std::min(nearest, std::hypot(d.x(), d.y()));
  }
  return nearest;
}

// Whether a pixel of `colour` lies within `radius` of `centre`.
bool InkNear(const QImage& image, const QPointF& centre, int radius,
             const QColor& colour) {
  const QPoint c = centre.toPoint();
  for (int y = c.y() - radius; y <= c.y() + radius; ++y) {
    for (int x = c.x() - radius; x <= c.x() + radius; ++x) {
      if (image.valid(x, y) && Near(image.pixel(x, y), colour)) return true;
    }
  }
  return false;
}

TEST(ResultsPlotTest, DrawsEachCurveWhereItsValuesMapTo) {
  const ResultsTable table = TableOfRun(2);
  const PlotContext context{LearningModel::PKH, 2};
  const QImage image = RenderResultsPlot(table, context);
  ASSERT_EQ(image.size(), QSize(kPlotWidth, kPlotHeight));
  // Where the panels and their scales went: the same figure drawn at the
  // same size.
  const ResultsFigure figure = ResultsFigureOf(table, context);
  QImage scratch(image.size(), QImage::Format_RGB32);
  QPainter painter(&scratch);
  const std::array<PanelGeometry, 3> geometry =
      DrawResultsFigure(painter, scratch.size(), figure);
  painter.end();

  // The three panels: every cue's v_net, every cue's alpha, the compounds.
  const std::array<std::size_t, 3> curves = {table.cue_names.size(),
                                             table.cue_names.size(),
                                             table.compound_titles.size()};
  for (std::size_t p = 0; p < 3; ++p) {
    const PanelGeometry& g = geometry[p];
    ASSERT_EQ(figure.panels[p].curves.size(), curves[p]);
    // Each curve's points where the table's values map to.
    std::vector<std::vector<double>> values(curves[p]);
    std::vector<std::vector<QPointF>> lines(curves[p]);
    for (std::size_t c = 0; c < curves[p]; ++c) {
      const auto cue = static_cast<std::int32_t>(c);
      for (std::int32_t row = 1; row <= table.rows; ++row) {
        values[c].push_back(p == 0   ? table.VNet(cue, row)
                            : p == 1 ? table.Alpha(cue, row)
                                     : table.Compound(cue, row));
        lines[c].push_back(g.ToScreen(row, values[c].back()));
      }
    }
    // The scale: blocks 1 to R across the panel, greater values higher, the
    // values' range over at least half its height.
    EXPECT_TRUE(QRectF(image.rect()).contains(g.area));
    if (p > 0) {
      EXPECT_GE(g.area.top(), geometry[p - 1].area.bottom());
    }
    std::vector<std::pair<double, double>> heights;  // value, screen y
    for (std::size_t c = 0; c < curves[p]; ++c) {
      EXPECT_DOUBLE_EQ(lines[c].front().x(), g.area.left());
      EXPECT_DOUBLE_EQ(lines[c].back().x(), g.area.right());
      for (std::int32_t row = 1; row <= table.rows; ++row) {
        heights.emplace_back(values[c][row - 1], lines[c][row - 1].y());
      }
    }
    std::sort(heights.begin(), heights.end());
    for (std::size_t i = 1; i < heights.size(); ++i) {
      if (heights[i].first > heights[i - 1].first) {
        ASSERT_LT(heights[i].second, heights[i - 1].second) << "panel " << p;
      }
    }
    EXPECT_GE(heights.front().second, g.area.top());
    EXPECT_LE(heights.back().second, g.area.bottom());
    EXPECT_GT(heights.front().second - heights.back().second,
              g.area.height() / 2);

    // Inside the frame, every pixel of a curve's colour lies on its line.
    const QRect inside = g.area.toRect().adjusted(3, 3, -3, -3);
    for (std::size_t c = 0; c < curves[p]; ++c) {
      SCOPED_TRACE(testing::Message() << "panel " << p << ", curve " << c);
      const QColor colour =
          PaletteColour(figure.panels[p].curves[c].style.colour);
      int ink = 0;
      int stray = 0;
      for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
          if (!Near(image.pixel(x, y), colour)) continue;
          ++ink;
          stray += DistanceToLine(QPointF(x + 0.5, y + 0.5), lines[c]) > 4;
        }
      }
      EXPECT_GT(ink, table.rows);
      EXPECT_EQ(stray, 0);
      // And its colour is near each of its points that no curve drawn after
      // it covers: within 12 pixels, as the gaps of these curves' dashes
      // are up to 9.
      int seen = 0;
      for (const QPointF& point : lines[c]) {
        bool covered = false;
        for (std::size_t later = c + 1; later < curves[p]; ++later) {
          covered = covered || DistanceToLine(point, lines[later]) < 14;
        }
        if (covered) continue;
        EXPECT_TRUE(InkNear(image, point, 12, colour))
            << "at " << point.x() << ", " << point.y();
        ++seen;
      }
      EXPECT_GT(seen, table.rows / 4);
    }
  }
}

TEST(ResultsPlotTest, WritesAPngBesideTheResultsFile) {
  testing_support::TempDir dir;
  const auto results = dir / "PKH+ Kestrovane expt1.txt";
  FileSet files;
  const auto png = PlotBeside(files, results, TableOfRun(1), {});
  files.Commit();
  EXPECT_EQ(png, dir / "PKH+ Kestrovane expt1.png");
  QImage read;
  ASSERT_TRUE(read.load(QString::fromStdString(png.string()), "PNG"));
  EXPECT_EQ(read.size(), QSize(kPlotWidth, kPlotHeight));
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"PKH+ Kestrovane expt1.png"});
}

TEST(ResultsPlotTest, EmptyAndOverflowingTablesStillDraw) {
  ResultsTable empty;
  empty.compound_titles = {"AY+", "AX-", "BY-"};
  EXPECT_EQ(RenderResultsPlot(empty, {}).size(),
            QSize(kPlotWidth, kPlotHeight));
  ResultsTable wild;
  wild.cue_names = {"A"};
  wild.compound_titles = {"AY+"};
  wild.rows = 3;
  wild.v_net = {1, INFINITY, NAN};
  wild.alpha = {-1.7e308, 1.7e308, 1e-320};
  wild.compounds = {NAN, NAN, NAN};
  EXPECT_EQ(RenderResultsPlot(wild, {LearningModel::PKH, 4}).size(),
            QSize(kPlotWidth, kPlotHeight));
}

// A table of `cues` cues named C0, C1, ... and no compounds, `rows` rows.
ResultsTable TableOfCues(int cues, int rows) {
  ResultsTable table;
  for (int c = 0; c < cues; ++c)
    table.cue_names.push_back("C" + std::to_string(c));
  table.rows = rows;
  for (int i = 0; i < cues * rows; ++i) {
    table.v_net.push_back(0.01 * i);
    table.alpha.push_back(0.5);
  }
  return table;
}

TEST(ResultsPlotTest, ADesignsGroupHasALineAtEveryPhaseAndItsNamesInTheTitle) {
  const ResultsTable table = TableOfCues(2, 40);
  const TableSource source{"Blocking", "Control", {20, 10, 5, 5}};
  const ResultsFigure figure =
      ResultsFigureOf(table, {LearningModel::PKHPlus, std::nullopt, source});
  for (const Panel& panel : figure.panels) {
    ASSERT_EQ(panel.dividers.size(), 3u);
    EXPECT_EQ(panel.dividers[0].x, 20.5);
    EXPECT_EQ(panel.dividers[1].x, 30.5);
    EXPECT_EQ(panel.dividers[2].x, 35.5);
  }
  // Without the phases' trial types, each phase is labelled by its number
  // over its blocks.
  ASSERT_EQ(figure.phases.size(), 4u);
  EXPECT_EQ(figure.phases[0].from, 0.5);
  EXPECT_EQ(figure.phases[0].to, 20.5);
  EXPECT_EQ(figure.phases[3].from, 35.5);
  EXPECT_EQ(figure.phases[3].to, 40.5);
  EXPECT_EQ(figure.phases[3].text, "phase 4");
  EXPECT_EQ(figure.title, "Blocking, group Control");
  EXPECT_TRUE(figure.caption.startsWith("PKH+  \u00b7  gamma 0"))
      << figure.caption.toStdString();
  // The table reports no compounds: it has no panel of them, and its last
  // panel names the blocks.
  EXPECT_EQ(figure.drawn, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(figure.panels[1].x_label, "block");
  EXPECT_TRUE(figure.panels[2].x_label.isEmpty());
}

// Experiment 2 under PKH+ at the parameters of the caption below.
ResultsTable TableOfExperiment2() {
  RunParameters params;
  params.model = LearningModel::PKHPlus;
  params.gamma = 0.1f;
  params.beta_e = 0.1f;
  params.beta_i = 0.05f;
  params.seed = 4242;
  RandomSource source(4242);
  const BlockCurves curves =
      testing_support::RunBuiltInGroup(2, params, source);
  return ParseResultsFile(FormatResultsFile(
      {2, params, testing_support::BuiltInGroup(2), curves}, "."));
}

TEST(ResultsPlotTest, APictureStatesItsParametersAndEachPhasesTrialTypes) {
  // From the built-in design: 192AB+/96XY+/96XY- in 96 blocks, then
  // 128AY+/64AX-/64BY- in 64.
  const QString phase1 = "phase 1: AB+ AB+ XY+ XY-";
  const QString phase2 = "phase 2: AY+ AY+ AX- BY-";
  const QString caption =
      "PKH+  \u00b7  gamma 0.1  \u00b7  beta_e 0.1  \u00b7  beta_i 0.05  "
      "\u00b7  startalpha 0.5  \u00b7  lambda 1  \u00b7  20 subjects  "
      "\u00b7  seed 4242";
  const ResultsTable table = TableOfExperiment2();
  for (const QSize size : {QSize(kPlotWidth, kPlotHeight), QSize(1205, 780)}) {
    SCOPED_TRACE(size.width());
    const ResultsFigure figure =
        ResultsFigureOf(table, {LearningModel::PKHPlus, 2});
    EXPECT_EQ(figure.caption, caption);
    testing_support::TextRecorder drawn(size);
    QPainter p(&drawn);
    const auto geometry = DrawResultsFigure(p, size, figure);
    p.end();
    EXPECT_TRUE(drawn.Has("Experiment 2"));
    EXPECT_TRUE(drawn.Has("net strength V"));
    EXPECT_TRUE(drawn.Has("block"));
    const testing_support::DrawnText* first = drawn.Find(phase1);
    const testing_support::DrawnText* second = drawn.Find(phase2);
    const testing_support::DrawnText* said = drawn.Find(caption);
    ASSERT_TRUE(first && second && said);
    // The phases' labels above the first panel, each over its own blocks;
    // the caption below the last panel's axis.
    const PanelGeometry& top = geometry[0];
    EXPECT_LT(first->at.y(), top.area.top());
    EXPECT_LT(second->at.y(), top.area.top());
    EXPECT_GE(first->at.x(), top.area.left());
    EXPECT_LT(first->at.x(), top.ToScreen(96.5, 0).x());
    EXPECT_GT(second->at.x(), top.ToScreen(96.5, 0).x());
    EXPECT_GT(said->at.y(), geometry[2].area.bottom() + kAxisHeight / 2);
    EXPECT_LE(said->at.y(), size.height());
    EXPECT_FALSE(drawn.Has("phase 2"));
  }
  // Fitted values, which a results file writes "5.000052e-02", to as many
  // digits without the exponent; a tiny or huge one with it.
  ResultsTable fitted = table;
  fitted.gamma = 0.05000052f;
  fitted.beta_e = 0.03000406f;
  fitted.beta_i = 1e-5f;
  fitted.lambda = 2147483520.0f;
  EXPECT_EQ(ResultsFigureOf(fitted, {LearningModel::PKHPlus, 2}).caption,
            "PKH+  \u00b7  gamma 0.05000052  \u00b7  beta_e 0.03000406  "
            "\u00b7  beta_i 1e-5  \u00b7  startalpha 0.5  \u00b7  lambda "
            "2.147484e9  \u00b7  20 subjects  \u00b7  seed 4242");
  // Wrapped on narrower pictures, the caption and the title break between
  // their items only: each line but the last ends in " ·", the next starts
  // with a whole item.
  ResultsFigure figure = ResultsFigureOf(table, {LearningModel::PKHPlus, 2});
  figure.title =
      "Latent: X across groups  \u00b7  bands \u00b11 standard error";
  for (int width = 480; width <= 1300; width += 11) {
    SCOPED_TRACE(width);
    const ResultsFigureLayout layout =
        LayoutResultsFigure(QSize(width, width * 3 / 4), figure);
    for (const auto& [lines, text] :
         {std::pair{layout.caption_lines, figure.caption},
          std::pair{layout.title_lines, figure.title}}) {
      QStringList items;
      for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (i + 1 < lines.size()) {
          ASSERT_TRUE(line.endsWith(" \u00b7")) << line.toStdString();
          line.chop(2);
        }
        for (const QString& item : line.split(QChar(0x00b7))) {
          items << item.trimmed();
        }
      }
      QStringList expected;
      for (const QString& item : text.split(QChar(0x00b7))) {
        expected << item.trimmed();
      }
      EXPECT_EQ(items, expected);
    }
  }
}

TEST(ResultsPlotTest, ADesignsPhasesAreLabelledWithTheirTrialTypes) {
  const DesignReadResult read = ReadDesign(
      "design: Blocking\ncues: A B X (X2)\nBlocking: 20A+ | 10AX+\n"
      "Control: 20B+ | fixed 10AX+/10(X2)-\n",
      "blocking");
  const Design& design = std::get<Design>(read);
  const ResultsFigure figure =
      ResultsFigureOf(std::vector<FigureLayer>{},
                      SourceOfGroup(BuildGroupDesign(design, 1, 1.0f)));
  ASSERT_EQ(figure.phases.size(), 2u);
  EXPECT_EQ(figure.phases[0].text, "phase 1: B+");
  EXPECT_EQ(figure.phases[1].text, "phase 2: AX+ (X2)- in this order");
}

// A table of cues A, B and C over two phases of 20 blocks: A and B on one
// line through phase 1, then apart; C crosses A once; every alpha 0.5.
ResultsTable TableOfOverlaps() {
  ResultsTable table;
  table.cue_names = {"A", "B", "C"};
  table.rows = 40;
  for (int r = 1; r <= table.rows; ++r) {
    const double a = r / 40.0;
    table.v_net.insert(table.v_net.end(), {a, r <= 20 ? a : 0.0, 0.9});
    table.alpha.insert(table.alpha.end(), {0.5, 0.5, 0.5});
  }
  table.source = {"D", "G", {20, 20}};
  return table;
}

TEST(ResultsPlotTest, CurvesOnTopOfOneAnotherAreNamedUnderTheLegend) {
  const ResultsTable table = TableOfOverlaps();
  const ResultsFigure figure =
      ResultsFigureOf(table, {LearningModel::PKH, std::nullopt, table.source});
  EXPECT_EQ(figure.panels[0].legend_notes,
            std::vector<QString>{"A = B in phase 1"});
  EXPECT_EQ(figure.panels[1].legend_notes, std::vector<QString>{"A = B = C"});
  EXPECT_TRUE(figure.panels[2].legend_notes.empty());
  testing_support::TextRecorder drawn({kPlotWidth, kPlotHeight});
  QPainter p(&drawn);
  DrawResultsFigure(p, {kPlotWidth, kPlotHeight}, figure);
  p.end();
  EXPECT_TRUE(drawn.Has("A = B in phase 1"));
  EXPECT_TRUE(drawn.Has("A = B = C"));
  // Without the phases, the blocks.
  const ResultsFigure unphased = ResultsFigureOf(table, PlotContext{});
  EXPECT_EQ(unphased.panels[0].legend_notes,
            std::vector<QString>{"A = B in blocks 1\u201320"});
  // Together again for the last 8 blocks: both stretches, named apart.
  ResultsTable again = table;
  for (int r = 33; r <= 40; ++r) again.v_net[(r - 1) * 3 + 1] = r / 40.0;
  EXPECT_EQ(
      ResultsFigureOf(again, {LearningModel::PKH, std::nullopt, again.source})
          .panels[0]
          .legend_notes,
      std::vector<QString>{"A = B in phase 1 and blocks 33\u201340"});
}

// Of curves together over stretches that chain (A with B and C, B with C
// only in blocks 1–10, the panel's range 0 to 2 putting them within 0.01),
// a note is left out only when another holds both its curves and its
// blocks.
TEST(ResultsPlotTest, ANoteAnotherHoldsIsLeftOut) {
  struct Case {
    const char* name;
    double (*b)(int r);
    double (*c)(int r);
    std::vector<QString> notes;
  };
  const Case cases[] = {
      {"B = C in blocks 1-10 within A = B = C",
       [](int) { return 1.008; },
       [](int r) { return r <= 10 ? 1.004 : 0.995; },
       {"A = B = C"}},
      {"more curves over fewer blocks",
       [](int) { return 1.0; },
       [](int r) { return r <= 10 ? 1.0 : 0.5; },
       {"A = B", "A = B = C in blocks 1\u201310"}},
      {"fewer curves over more blocks",
       [](int r) { return r <= 20 ? 1.0 : 0.5; },
       [](int r) { return r <= 10 ? 1.0 : 0.0; },
       {"A = B in blocks 1\u201320", "A = B = C in blocks 1\u201310"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ResultsTable table;
    table.cue_names = {"A", "B", "C", "D"};
    table.rows = 40;
    for (int r = 1; r <= table.rows; ++r) {
      table.v_net.insert(table.v_net.end(),
                         {1.0, test.b(r), test.c(r), r / 20.0});
      table.alpha.insert(table.alpha.end(), {0.1, 0.3, 0.5, 0.7});
    }
    EXPECT_EQ(ResultsFigureOf(table, PlotContext{}).panels[0].legend_notes,
              test.notes);
  }
}

// A note is cut after a whole name, never inside one ("X PKH+" to "X"),
// and takes as many lines as the room beside its panel has.
TEST(ResultsPlotTest, NotesAreCutAtWholeNames) {
  QFont font;
  font.setPixelSize(20);
  const QFontMetrics metrics(font);
  const QString names = "X\u00a0PKH = Y\u00a0PKH = X\u00a0PKH+ = Y\u00a0PKH+";
  struct Case {
    QString text;
    int max_lines;
    QStringList lines;  // the widest sets the width
  };
  const Case cases[] = {
      {names, 1, {"X\u00a0PKH = Y\u00a0PKH = \u2026"}},
      {names, 2, {"X\u00a0PKH = Y\u00a0PKH = X\u00a0PKH+", "= Y\u00a0PKH+"}},
      {"A = B\u00a0PKH+", 1, {"A = \u2026"}},
      {"A = B in phase 1", 3, {"A = B in phase 1"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.lines.join(" / ").toStdString());
    int width = 0;
    for (const QString& line : test.lines) {
      width = std::max(width, metrics.horizontalAdvance(line));
    }
    EXPECT_EQ(WrappedLines(metrics, test.text, width, test.max_lines),
              test.lines);
  }

  // Two notes of two lines each beside a panel with room for three lines
  // under its entry: the first whole, the second on the line left.
  Panel panel;
  Curve curve;
  curve.name = "A";
  curve.x = {1, 2};
  curve.y = {0, 1};
  panel.curves = {curve};
  PanelFrame frame;
  frame.legend_width = 300;
  panel.legend_notes = {"C0 = C1 = C2 = C3 = C4 = C5 in phase 1",
                        "D0 = D1 = D2 = D3 = D4 = D5 in phase 2"};
  const int line = metrics.height();
  // The notes start 14 + 1.5 lines of the entry (line + 6) + 6 below the
  // top (NotesTopOf).
  const int notes_top = 14 + (line + 6) / 2 + 6;
  const auto notes_in = [&](int lines, int below) {
    const int height = notes_top + lines * line + line / 2 - below;
    PanelFrame framed = frame;
    framed.note_room_below = below;
    testing_support::TextRecorder drawn({900, height + 200});
    QPainter p(&drawn);
    DrawPanel(p, QRect(100, 0, 400, height), panel, PanelParts::kAll, framed);
    p.end();
    QStringList notes;
    for (const testing_support::DrawnText& text : drawn.texts()) {
      if (text.at.x() > 500 && text.text != "A") notes << text.text;
    }
    return notes;
  };
  const int note_width = frame.legend_width - 20;
  ASSERT_GT(metrics.horizontalAdvance(panel.legend_notes[0]), note_width);
  // Three lines beside the panel, or two beside it and one below.
  for (const int below : {0, line}) {
    SCOPED_TRACE(below);
    const QStringList notes = notes_in(3, below);
    EXPECT_EQ(notes.size(), 3);
    if (notes.size() == 3) {
      EXPECT_EQ(notes[0] + " " + notes[1], panel.legend_notes[0]);
      EXPECT_TRUE(notes[2].startsWith("D0 = ")) << notes[2].toStdString();
      EXPECT_TRUE(notes[2].endsWith(" \u2026")) << notes[2].toStdString();
    }
  }
  // Two lines: the first note, its last line cut short to say that the
  // second is left out.
  const QStringList two = notes_in(2, 0);
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0], panel.legend_notes[0].section(' ', 0, two[0].count(' ')));
  EXPECT_TRUE(two[1].endsWith(" \u2026")) << two[1].toStdString();
  EXPECT_TRUE(panel.legend_notes[0].contains(two[1].chopped(2)))
      << two[1].toStdString();
}

// A y label longer than its panel is tall is drawn smaller, down to the
// ticks' size, whole and beside the panel; one too long even for that
// takes its short form, or without one is cut after a whole word.
TEST(ResultsPlotTest, AYLabelStaysBesideItsPanel) {
  const struct {
    int height;
    const char* label;
    const char* short_label;
    const char* drawn;  // its runs, joined
  } cases[] = {
      {400, "net strength V", "V", "net strength V"},
      // 180 pixels wide in 22-pixel bold, 164 in 20.
      {170, "net strength V", "V", "net strength V"},
      {110, "net strength V", "V", "V"},
      {110, "associability \u03b1", "\u03b1", "\u03b1"},
      {80, "net strength of the cue", "", "net \u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " " + c.label);
    Panel panel;
    panel.y_label = QString::fromUtf8(c.label);
    panel.y_label_short = QString::fromUtf8(c.short_label);
    panel.draw_legend = false;
    testing_support::TextRecorder drawn({800, 600});
    QPainter p(&drawn);
    const QRect area(200, 100, 400, c.height);
    DrawPanel(p, area, panel);
    p.end();
    QString label;
    QRectF box;
    for (const testing_support::DrawnText& text : drawn.texts()) {
      if (text.box.right() > area.left() - kAxisWidth + 31) continue;
      label += text.text;
      box = box.united(text.box);
    }
    EXPECT_EQ(label.simplified(), QString::fromUtf8(c.drawn).simplified());
    EXPECT_GE(box.top(), area.top());
    EXPECT_LE(box.bottom(), area.bottom() + 1);
  }
}

TEST(ResultsPlotTest, NotesMakeRoomInMoreColumnsAndStayBesideTheirPanel) {
  // Eight cues in four pairs, each pair on one line throughout.
  ResultsTable table = TableOfCues(8, 40);
  for (int r = 0; r < table.rows; ++r) {
    for (int c = 0; c < 8; ++c) {
      table.v_net[static_cast<std::size_t>(r * 8 + c)] =
          (c / 2) * 0.3 + r * 0.01;
    }
  }
  const ResultsFigure figure = ResultsFigureOf(table, PlotContext{});
  const Panel& panel = figure.panels[0];
  ASSERT_EQ(panel.legend_notes,
            (std::vector<QString>{"C0 = C1", "C2 = C3", "C4 = C5", "C6 = C7"}));
  // Panels too short for the entries and the notes in one column.
  const QSize size(kPlotWidth, 640);
  testing_support::TextRecorder drawn(size);
  QPainter p(&drawn);
  const auto geometry = DrawResultsFigure(p, size, figure);
  p.end();
  // The entries in more than one column, beside the first panel.
  std::set<int> columns;
  for (int c = 0; c < 8; ++c) {
    const testing_support::DrawnText* entry =
        drawn.Find(QStringLiteral("C%1").arg(c));
    ASSERT_NE(entry, nullptr);
    columns.insert(static_cast<int>(entry->at.x()));
  }
  EXPECT_GT(columns.size(), 1u);
  for (const QString& note : panel.legend_notes) {
    const testing_support::DrawnText* text = drawn.Find(note);
    ASSERT_NE(text, nullptr) << note.toStdString();
    EXPECT_GT(text->at.x(), geometry[0].area.right());
    EXPECT_LT(text->at.y(), geometry[0].area.bottom());
  }
}

TEST(ResultsPlotTest, ManyCuesGetDistinctStylesAndALegendThatFits) {
  for (const int cues : {8, 16, 20, 64}) {
    SCOPED_TRACE(cues);
    const ResultsFigure figure =
        ResultsFigureOf(TableOfCues(cues, 10), PlotContext{});
    const Panel& panel = figure.panels[0];
    std::set<std::pair<int, int>> styles;
    for (int c = 0; c < std::min(cues, kPaletteColours); ++c) {
      const CurveStyle& style = panel.curves[static_cast<std::size_t>(c)].style;
      styles.insert(
          {style.colour % kPaletteColours, style.dash % kPaletteDashes});
    }
    EXPECT_EQ(styles.size(), static_cast<std::size_t>(std::min(cues, 16)));
    EXPECT_EQ(panel.legend_title.isEmpty(), cues <= kPaletteColours);

    QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    QPainter p(&image);
    const auto geometry = DrawResultsFigure(p, image.size(), figure);
    p.end();
    // Every entry beside its own panel, inside the picture, none on another.
    const PanelGeometry& g = geometry[0];
    ASSERT_EQ(g.legend.size(), static_cast<std::size_t>(cues));
    for (std::size_t i = 0; i < g.legend.size(); ++i) {
      const QRectF& box = g.legend[i].box;
      EXPECT_GE(box.left(), g.area.right());
      EXPECT_LE(box.right(), kPlotWidth);
      EXPECT_LE(box.bottom(), g.area.bottom() + box.height()) << i;
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(box.intersects(g.legend[j].box)) << i << " " << j;
      }
    }
  }
}

TEST(ResultsPlotTest, TheSpreadDrawsABandOfOneStandardErrorBelowTheCurves) {
  // One cue over three blocks, from 4 subjects: standard errors half the
  // deviations, 0.2 / 2 for v_net and 0.1 / 2 for alpha.
  ResultsTable table = TableOfCues(1, 3);
  table.v_net = {0, 0.5, 1};
  table.subjects = 4;
  table.v_net_sd = {0.2, 0.2, 0.2};
  table.alpha_sd = {0.1, 0.1, 0.1};
  const PlotContext context{LearningModel::PKH, std::nullopt};
  const ResultsFigure figure = ResultsFigureOf(table, context);
  ASSERT_EQ(figure.panels[0].bands.size(), 1u);
  ASSERT_EQ(figure.panels[1].bands.size(), 1u);
  EXPECT_TRUE(figure.panels[2].bands.empty());  // no compounds
  const Band& band = figure.panels[0].bands[0];
  EXPECT_EQ(band.name, QStringLiteral("C0"));
  EXPECT_EQ(band.x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(band.low, (std::vector<double>{-0.1, 0.4, 0.9}));
  EXPECT_EQ(band.high, (std::vector<double>{0.1, 0.6, 1.1}));
  EXPECT_EQ(figure.panels[1].bands[0].low,
            (std::vector<double>{0.45, 0.45, 0.45}));

  // Drawn: inside the band a light tint of the cue's black, beyond it
  // white ground; without the spread, or with one subject, no band.
  const auto pixel_at = [&](const ResultsTable& t, double value) {
    const ResultsFigure f = ResultsFigureOf(t, context);
    QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    const std::array<PanelGeometry, 3> g =
        DrawResultsFigure(painter, image.size(), f);
    painter.end();
    // A quarter of the way from block 1 to 2 (off the grid), where the line
    // is at 0.125.
    return image.pixel(g[0].ToScreen(1.25, value).toPoint());
  };
  const QRgb inside = pixel_at(table, 0.125 + 0.07);
  EXPECT_LT(qRed(inside), 235);
  EXPECT_GT(qRed(inside), 150);
  EXPECT_EQ(qRed(inside), qBlue(inside));
  EXPECT_EQ(pixel_at(table, 0.125 + 0.15), qRgb(255, 255, 255));
  ResultsTable bare = table;
  bare.v_net_sd.clear();
  bare.alpha_sd.clear();
  EXPECT_TRUE(ResultsFigureOf(bare, context).panels[0].bands.empty());
  EXPECT_EQ(pixel_at(bare, 0.125 + 0.07), qRgb(255, 255, 255));
  ResultsTable alone = table;
  alone.subjects = 1;
  EXPECT_TRUE(ResultsFigureOf(alone, context).panels[0].bands.empty());
}

// Both rules: a cue keeps its colour under each rule, the rule its dash;
// the legend has one entry per cue and one per rule, and at every height
// the explorer draws, it stays beside its own panel. One rule: the eight
// cues of experiment 1 each have a dash of their own.
TEST(ResultsPlotTest, BothRulesShareOneCompactLegendBesideEachPanel) {
  const ResultsTable table = TableOfRun(1);
  const ResultsFigure one =
      ResultsFigureOf({FigureLayer{&table, LearningModel::PKH, false}}, 1);
  std::set<int> dashes;
  for (const Curve& c : one.panels[0].curves) dashes.insert(c.style.dash);
  EXPECT_EQ(dashes.size(), 8u);
  EXPECT_TRUE(one.panels[0].style_entries.empty());

  const ResultsFigure both =
      ResultsFigureOf({FigureLayer{&table, LearningModel::PKH, true},
                       FigureLayer{&table, LearningModel::PKH, false},
                       FigureLayer{&table, LearningModel::PKHPlus, false}},
                      1);
  const Panel& net = both.panels[0];
  ASSERT_EQ(net.curves.size(), 24u);  // pinned, PKH, PKH+
  for (std::size_t c = 0; c < 8; ++c) {
    const Curve& pkh = net.curves[8 + c];
    const Curve& plus = net.curves[16 + c];
    EXPECT_EQ(pkh.name, QString::fromStdString(table.cue_names[c] + " PKH"));
    EXPECT_EQ(plus.name, QString::fromStdString(table.cue_names[c] + " PKH+"));
    EXPECT_EQ(EntryOf(pkh), QString::fromStdString(table.cue_names[c]));
    EXPECT_EQ(EntryOf(plus), EntryOf(pkh));
    EXPECT_EQ(pkh.style.colour, plus.style.colour);
    EXPECT_EQ(pkh.style.dash, 0);
    EXPECT_EQ(plus.style.dash, 1);
  }
  // Hiding a rule's entry hides that rule's curves, a cue's both of its.
  Panel hidden = net;
  hidden.hidden_styles = {QStringLiteral("PKH+")};
  hidden.hidden = {QStringLiteral("B")};
  for (std::size_t c = 0; c < 8; ++c) {
    const bool b = c == 1;
    EXPECT_EQ(IsShown(hidden, net.curves[8 + c]), !b);
    EXPECT_FALSE(IsShown(hidden, net.curves[16 + c]));
  }

  const std::vector<QString> entries = {"A",  "B",  "X",  "Y",   "A2",
                                        "B2", "X2", "Y2", "PKH", "PKH+"};
  // The picture, a tab of a 1366 x 768 screen, the smallest tab.
  for (const int height : {kPlotHeight, 1040, 760}) {
    SCOPED_TRACE(height);
    QImage image(kPlotWidth, height, QImage::Format_RGB32);
    QPainter p(&image);
    const auto geometry = DrawResultsFigure(p, image.size(), both);
    p.end();
    for (std::size_t i = 0; i < geometry.size(); ++i) {
      const PanelGeometry& g = geometry[i];
      if (i < 2) {
        std::vector<QString> names;
        for (const auto& entry : g.legend) names.push_back(entry.name);
        EXPECT_EQ(names, entries);
      }
      for (std::size_t k = 0; k < g.legend.size(); ++k) {
        const QRectF& box = g.legend[k].box;
        EXPECT_EQ(g.legend[k].style, k + 2 >= g.legend.size());
        EXPECT_GE(box.left(), g.area.right());
        EXPECT_LE(box.right(), kPlotWidth);
        EXPECT_GE(box.top(), g.area.top() - 1);
        EXPECT_LE(box.bottom(), g.area.bottom()) << i << " " << k;
        for (std::size_t j = 0; j < k; ++j) {
          EXPECT_FALSE(box.intersects(g.legend[j].box)) << k << " " << j;
        }
      }
    }
  }
}

// A group's table of one value per cue and block: cue c (from 0) at
// (c + 1) * block / 100.
ResultsTable GroupTable(std::vector<std::string> cues,
                        std::vector<std::string> compounds, int rows) {
  ResultsTable table;
  table.cue_names = std::move(cues);
  table.compound_titles = std::move(compounds);
  table.rows = rows;
  for (int r = 1; r <= rows; ++r) {
    for (std::size_t c = 0; c < table.cue_names.size(); ++c) {
      table.v_net.push_back(static_cast<double>(c + 1) * r / 100);
      table.alpha.push_back(0.5);
    }
    for (std::size_t c = 0; c < table.compound_titles.size(); ++c) {
      table.compounds.push_back(static_cast<double>(c + 1) * r / 50);
    }
  }
  return table;
}

const char kBlocking[] =
    "design: Blocking\ncues: A B X\nreport: AX\n"
    "Blocking: 20A+ | 10AX+\nControl: 20B+ | 10AX+\n";

// The strokes of `strokes` drawn in `colour` across `area`: their ends
// within it (give or take the pen) and their middle inside.
std::vector<testing_support::PaintedStroke> StrokesIn(
    const testing_support::PaintedStrokes& strokes, const QRectF& area,
    const QColor& colour) {
  std::vector<testing_support::PaintedStroke> found;
  const QRectF within = area.adjusted(-3, -3, 3, 3);
  for (const testing_support::PaintedStroke& s : strokes.strokes()) {
    const bool in = std::all_of(s.points.begin(), s.points.end(),
                                [&](QPointF p) { return within.contains(p); });
    const QPointF middle = (s.points.front() + s.points.back()) / 2;
    if (in && area.adjusted(2, 2, -2, -2).contains(middle) &&
        s.pen.color() == colour) {
      found.push_back(s);
    }
  }
  return found;
}

// X is the design's third cue: drawn in the third colour in group Control
// (cues A B X) and in group Blocking (cues A X) alike, where its place in
// the group would give it the second.
TEST(ResultsPlotTest, ACueKeepsItsColourInEveryGroupOfADesign) {
  const Design design = std::get<Design>(ReadDesign(kBlocking, "blocking"));
  const ColourOrder colours = ColourOrderOf(design);
  const QColor x_colour = PaletteColour(2);
  for (const auto& [group, cues] :
       {std::pair{0, std::vector<std::string>{"A", "X"}},
        std::pair{1, std::vector<std::string>{"A", "B", "X"}}}) {
    SCOPED_TRACE(group);
    const ResultsTable table = GroupTable(cues, {"AX"}, 30);
    const TableSource source =
        SourceOfGroup(design, design.groups[static_cast<std::size_t>(group)]);
    const ResultsFigure figure = ResultsFigureOf(
        table, {LearningModel::PKH, std::nullopt, source, colours});
    const QSize size(kPlotWidth, kPlotHeight);
    testing_support::PaintedStrokes drawn(size);
    QPainter p(&drawn);
    const auto geometry = DrawResultsFigure(p, size, figure);
    p.end();
    // X's line in its colour, on X's values; nothing in the second colour
    // where B is not drawn.
    const PanelGeometry& net = geometry[0];
    const auto x_strokes = StrokesIn(drawn, net.area, x_colour);
    ASSERT_FALSE(x_strokes.empty());
    std::vector<QPointF> line;
    const auto x = static_cast<std::int32_t>(cues.size() - 1);
    for (std::int32_t r = 1; r <= table.rows; ++r) {
      line.push_back(net.ToScreen(r, table.VNet(x, r)));
    }
    for (const auto& stroke : x_strokes) {
      for (const QPointF& point : stroke.points) {
        EXPECT_LT(DistanceToLine(point, line), 3);
      }
    }
    EXPECT_EQ(StrokesIn(drawn, net.area, PaletteColour(1)).empty(), group == 0);
    // The compound in the compounds' first colour in both.
    EXPECT_FALSE(StrokesIn(drawn, geometry[2].area, PaletteColour(0)).empty());
  }
}

TEST(ResultsPlotTest, PanelsAndCuesAreThoseChosenTopToBottom) {
  const ResultsTable table = TableOfRun(2);
  const PlotContext context{LearningModel::PKH, 2};
  FigureChoice choice;
  choice.panels = {FigurePanel::kCompounds, FigurePanel::kVNet};
  choice.cues = {"A", "AY+"};
  const ResultsFigure figure = ResultsFigureOf(table, context, choice);
  EXPECT_EQ(figure.drawn, (std::vector<std::size_t>{2, 0}));
  ASSERT_EQ(figure.panels[0].curves.size(), 1u);
  EXPECT_EQ(figure.panels[0].curves[0].name, "A");
  ASSERT_EQ(figure.panels[2].curves.size(), 1u);
  EXPECT_EQ(figure.panels[2].curves[0].name, "AY+");
  const QSize size(kPlotWidth, kPlotHeight);
  testing_support::TextRecorder drawn(size);
  QPainter p(&drawn);
  const auto geometry = DrawResultsFigure(p, size, figure);
  p.end();
  EXPECT_LT(geometry[2].area.bottom(), geometry[0].area.top());
  EXPECT_TRUE(geometry[1].area.isEmpty());
  EXPECT_FALSE(drawn.Has("associability \u03b1"));
  // "block" once, under the lowest panel.
  const testing_support::DrawnText* block = drawn.Find("block");
  ASSERT_NE(block, nullptr);
  EXPECT_GT(block->at.y(), geometry[0].area.bottom());
  // Cues alone: no panel of compounds, none of them chosen.
  choice.panels.clear();
  choice.cues = {"X"};
  EXPECT_EQ(ResultsFigureOf(table, context, choice).drawn,
            (std::vector<std::size_t>{0, 1}));
  // Nothing of the table: nothing drawn.
  choice.cues = {"Q"};
  EXPECT_TRUE(ResultsFigureOf(table, context, choice).drawn.empty());
}

// Latent inhibition with phases of other lengths: X in both groups, A in
// Control only, phase 2 starting at block 41 in either.
TEST(ResultsPlotTest, AComparisonDrawsEachGroupInItsDashTheCueInItsColour) {
  const Design design = std::get<Design>(
      ReadDesign("design: Latent\ncues: A X\nPre: 40X- | 20X+\n"
                 "Control: 20A- | 20X+\n",
                 "latent"));
  const ResultsTable pre = GroupTable({"X"}, {}, 60);
  const ResultsTable control = GroupTable({"A", "X"}, {}, 40);
  const ResultsFigure figure =
      CompareFigureOf({{&pre, SourceOfGroup(design, design.groups[0])},
                       {&control, SourceOfGroup(design, design.groups[1])}},
                      LearningModel::PKH, {"X", "A"}, ColourOrderOf(design));
  EXPECT_EQ(figure.title, "Latent: X, A across groups");
  EXPECT_EQ(figure.drawn, std::vector<std::size_t>{0});
  const std::vector<Curve>& curves = figure.panels[0].curves;
  ASSERT_EQ(curves.size(), 3u);
  EXPECT_EQ(curves[0].name, "X Pre");
  EXPECT_EQ(curves[1].name, "X Control");
  EXPECT_EQ(curves[2].name, "A Control");
  // X in its colour (the design's second cue), each group in its dash.
  EXPECT_EQ(curves[0].style.colour, 1);
  EXPECT_EQ(curves[1].style.colour, 1);
  EXPECT_EQ(curves[2].style.colour, 0);
  EXPECT_EQ(curves[0].style.dash, 0);
  EXPECT_EQ(curves[1].style.dash, 1);
  EXPECT_EQ(curves[2].style.dash, 1);
  // Control's phase 2 (its rows 21 to 40) from the aligned start, 41.
  EXPECT_EQ(curves[1].x[19], 20);
  // A break across Pre's blocks 21 to 40, which Control does not have.
  EXPECT_TRUE(std::isnan(curves[1].y[20]));
  EXPECT_EQ(curves[1].x[21], 41);
  EXPECT_EQ(curves[1].x.back(), 60);
  EXPECT_EQ(curves[1].y[21], control.VNet(1, 21));
  ASSERT_EQ(figure.panels[0].dividers.size(), 1u);
  EXPECT_EQ(figure.panels[0].dividers[0].x, 40.5);
  EXPECT_EQ(figure.panels[0].x_label, "block (phases aligned)");
  EXPECT_EQ(figure.phases[1].text, "phase 2: X+");
  EXPECT_EQ(figure.panels[0].legend_notes[0], "no A in Pre");
  const QSize size(1205, 780);
  testing_support::TextRecorder drawn(size);
  QPainter p(&drawn);
  DrawResultsFigure(p, size, figure);
  p.end();
  for (const char* entry : {"X Pre", "X Control", "A Control"}) {
    EXPECT_TRUE(drawn.Has(entry)) << entry;
  }
}

// The figure across the groups of `design_text`, X drawn for each group
// from a table of as many rows as its phases' blocks.
struct Compared {
  std::vector<ResultsTable> tables;
  ResultsFigure figure;
};

Compared CompareX(const std::string& design_text) {
  const Design design = std::get<Design>(ReadDesign(design_text, "compared"));
  Compared compared;
  std::vector<TableSource> sources;
  for (const DesignGroup& group : design.groups) {
    sources.push_back(SourceOfGroup(design, group));
    int rows = 0;
    for (const std::int32_t blocks : sources.back().phase_blocks) {
      rows += blocks;
    }
    compared.tables.push_back(GroupTable({"A", "X"}, {}, rows));
  }
  std::vector<plot::GroupTable> groups;
  for (std::size_t g = 0; g < sources.size(); ++g) {
    groups.push_back({&compared.tables[g], sources[g]});
  }
  compared.figure =
      CompareFigureOf(groups, LearningModel::PKH, {"X"}, ColourOrderOf(design));
  return compared;
}

// The x of each of a curve's points that has a value, and where it
// breaks: the x of each point of none.
std::pair<std::vector<double>, std::vector<double>> PointsAndBreaks(
    const Curve& curve) {
  std::pair<std::vector<double>, std::vector<double>> split;
  for (std::size_t i = 0; i < curve.x.size(); ++i) {
    (std::isfinite(curve.y[i]) ? split.first : split.second)
        .push_back(curve.x[i]);
  }
  return split;
}

std::vector<double> BlocksFrom(double from, double to) {
  std::vector<double> x;
  for (double at = from; at <= to; ++at) x.push_back(at);
  return x;
}

std::vector<double> Joined(std::vector<std::vector<double>> runs) {
  std::vector<double> all;
  for (const auto& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

// Groups of as many phases are aligned at their starts, beside groups of
// more phases a group's phases with their last ones; either way a curve
// breaks across the blocks its group lacks, and the x axis says how the
// blocks are aligned.
TEST(ResultsPlotTest, AComparisonAlignsItsGroupsPhasesAndBreaksAtGaps) {
  const struct {
    const char* design;
    const char* x_label;
    std::vector<std::vector<double>> x;  // per group, its points with values
    std::vector<std::vector<double>> breaks;
    std::vector<double> dividers;
    std::vector<QString> phases;
  } cases[] = {
      {"design: D\ncues: A X\nLong: 40X- | 10X+ | ?X-\n"
       "Short: 10A- | 10X+ | ?X-\n",
       "block (phases aligned)",
       {BlocksFrom(1, 51), Joined({BlocksFrom(1, 10), BlocksFrom(41, 51)})},
       {{}, {25.5}},
       {40.5, 50.5},
       {"phase 1", "phase 2: X+", "phase 3: ?X-"}},
      {"design: D\ncues: A X\nPreexposed: 20X- | 10X+ | ?X-\n"
       "OtherCue: 20A- | 10X+ | ?X-\nNoPreexposure: 20X+ | ?X-\n",
       "block (phases aligned from the last)",
       {Joined({BlocksFrom(1, 30), {41}}), Joined({BlocksFrom(1, 30), {41}}),
        BlocksFrom(21, 41)},
       {{35.5}, {35.5}, {}},
       {20.5, 40.5},
       {"phase 1", "phase 2: X+", "phase 3: ?X-"}},
      {"design: D\ncues: A X\nPre: 20X- | 10X+\nOther: 20A- | 10X+\n",
       "block",
       {BlocksFrom(1, 30), BlocksFrom(1, 30)},
       {{}, {}},
       {20.5},
       {"phase 1", "phase 2: X+"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.design);
    const Compared compared = CompareX(c.design);
    const ResultsFigure& figure = compared.figure;
    EXPECT_EQ(figure.panels[0].x_label, c.x_label);
    const std::vector<Curve>& curves = figure.panels[0].curves;
    ASSERT_EQ(curves.size(), c.x.size());
    for (std::size_t g = 0; g < curves.size(); ++g) {
      const auto [points, breaks] = PointsAndBreaks(curves[g]);
      EXPECT_EQ(points, c.x[g]) << curves[g].name.toStdString();
      EXPECT_EQ(breaks, c.breaks[g]) << curves[g].name.toStdString();
    }
    std::vector<double> dividers;
    for (const Divider& d : figure.panels[0].dividers) dividers.push_back(d.x);
    EXPECT_EQ(dividers, c.dividers);
    std::vector<QString> phases;
    for (const SpanLabel& label : figure.phases) phases.push_back(label.text);
    EXPECT_EQ(phases, c.phases);
  }
}

// Drawn, Short's curve stops at block 10 and starts again at block 41: no
// line of its runs over the blocks between, which it never had.
TEST(ResultsPlotTest, NoLineIsDrawnAcrossTheBlocksAGroupLacks) {
  Compared compared = CompareX(
      "design: D\ncues: A X\nLong: 40X- | 10X+ | ?X-\n"
      "Short: 10A- | 10X+ | ?X-\n");
  ResultsFigure& figure = compared.figure;
  // Only Short's curve, so that every line in X's colour is of it.
  figure.panels[0].hidden = {QStringLiteral("X Long")};
  const QSize size(kPlotWidth, kPlotHeight);
  testing_support::PaintedStrokes drawn(size);
  QPainter p(&drawn);
  const auto geometry = DrawResultsFigure(p, size, figure);
  p.end();
  const PanelGeometry& net = geometry[0];
  const double gap_from = net.ToScreen(10, 0).x() + 4;
  const double gap_to = net.ToScreen(41, 0).x() - 4;
  const auto strokes = StrokesIn(drawn, net.area, PaletteColour(1));
  ASSERT_FALSE(strokes.empty());
  bool before = false, after = false;
  for (const auto& stroke : strokes) {
    for (const QPointF& point : stroke.points) {
      EXPECT_FALSE(point.x() > gap_from && point.x() < gap_to)
          << point.x() << " between " << gap_from << " and " << gap_to;
      before = before || point.x() <= gap_from;
      after = after || point.x() >= gap_to;
    }
  }
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
}

// Latent inhibition's three groups over 20 | 10 | 1 blocks: X at 0 in every
// group through phase 1; then OtherCue's and NoPreexposure's on one line,
// Preexposed's below; X's alpha falling in Preexposed only.
struct ThreeGroups {
  std::vector<ResultsTable> tables;
  std::vector<TableSource> sources;
};

ThreeGroups LatentThreeGroups() {
  const Design design = std::get<Design>(ReadDesign(
      "design: Latent\ncues: A X\nPreexposed: 20X- | 10X+ | ?X-\n"
      "OtherCue: 20A- | 10X+ | ?X-\nNoPreexposure: 20?X- | 10X+ | ?X-\n",
      "latent"));
  ThreeGroups groups;
  for (std::size_t g = 0; g < 3; ++g) {
    ResultsTable table;
    table.cue_names = {"X"};
    table.rows = 31;
    for (int r = 1; r <= table.rows; ++r) {
      const int conditioned = std::max(0, std::min(r, 30) - 20);
      table.v_net.push_back(conditioned * (g == 0 ? 0.03 : 0.05));
      table.alpha.push_back(g == 0 ? 0.5 - std::min(r, 20) * 0.02 : 0.5);
    }
    groups.tables.push_back(std::move(table));
    groups.sources.push_back(SourceOfGroup(design, design.groups[g]));
  }
  return groups;
}

// The notes name first the curves together over the most blocks (the
// hidden curve taken for missing), and a figure too small for all of them
// keeps those first, whole or cut short, and ends its last line in "…":
// at 8.5 × 6 cm, two panels high, on the lines beside the ticks' labels
// under a panel where none are left beside it.
TEST(ResultsPlotTest, TheMostTellingNotesAreKeptAndALeftOutOneIsSaid) {
  const ThreeGroups three = LatentThreeGroups();
  std::vector<plot::GroupTable> groups;
  for (std::size_t g = 0; g < 3; ++g) {
    groups.push_back({&three.tables[g], three.sources[g]});
  }
  const ResultsFigure figure =
      CompareFigureOf(groups, LearningModel::PKHPlus, {"X"}, {},
                      {FigurePanel::kVNet, FigurePanel::kAlpha});
  const QString together = "X\u00a0OtherCue = X\u00a0NoPreexposure";
  EXPECT_EQ(figure.panels[0].legend_notes,
            (std::vector<QString>{together,
                                  "X\u00a0Preexposed = X\u00a0OtherCue = "
                                  "X\u00a0NoPreexposure in phase 1"}));
  for (const double height : {6.0, 8.0}) {
    SCOPED_TRACE(height);
    PictureOptions options;
    options.size = PictureSize{8.5, height, true, 300};
    const Canvas canvas = CanvasOf(
        options, {kPlotWidth, kPlotHeight}, [&](QSize logical, bool whole) {
          return ResultsFigureFits(figure, logical, whole);
        });
    testing_support::TextRecorder drawn(canvas.logical);
    QPainter p(&drawn);
    const auto geometry = DrawResultsFigure(p, canvas.logical, figure);
    p.end();
    // Each panel's notes: the lines right of it after its three entries.
    for (const std::size_t panel : {0u, 1u}) {
      SCOPED_TRACE(panel);
      const QRectF& area = geometry[panel].area;
      QStringList lines;
      for (const testing_support::DrawnText& text : drawn.texts()) {
        if (text.at.x() > area.right() && text.at.y() > area.top() &&
            text.at.y() < area.bottom() + kXTickHeight + 12) {
          lines << text.text.simplified();
        }
      }
      ASSERT_GT(lines.size(), 3);
      EXPECT_EQ(lines.mid(0, 3),
                (QStringList{"X Preexposed", "X OtherCue", "X NoPreexposure"}));
      lines.remove(0, 3);
      ASSERT_FALSE(lines.isEmpty());
      const QString all = lines.join(' ');
      EXPECT_TRUE(all.startsWith(QString(together).simplified()))
          << all.toStdString();
      const std::size_t notes = figure.panels[panel].legend_notes.size();
      const bool every = all.contains("in phase 1") || notes == 1;
      if (!every) {
        EXPECT_TRUE(all.endsWith("\u2026")) << all.toStdString();
      }
    }
  }
}

// A phase's label runs on over the stretch of a phase too short for its
// own, and past the panel, so that at 8.5 cm wide "phase 2: X+" stays on
// one line beside the single block of phase 3.
TEST(ResultsPlotTest, APhasesLabelRunsOnOverAStretchTooShortForItsOwn) {
  const ThreeGroups three = LatentThreeGroups();
  std::vector<plot::GroupTable> groups;
  for (std::size_t g = 0; g < 3; ++g) {
    groups.push_back({&three.tables[g], three.sources[g]});
  }
  const ResultsFigure figure = CompareFigureOf(groups, LearningModel::PKHPlus,
                                               {"X"}, {}, {FigurePanel::kVNet});
  ASSERT_EQ(figure.phases.size(), 3u);
  ASSERT_EQ(figure.phases[1].text, "phase 2: X+");
  for (const QSize size : {QSize(547, 386), QSize(602, 425)}) {
    SCOPED_TRACE(size.width());
    testing_support::TextRecorder drawn(size);
    QPainter p(&drawn);
    const auto geometry = DrawResultsFigure(p, size, figure);
    p.end();
    const testing_support::DrawnText* label = drawn.Find("phase 2: X+");
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->at.x(), geometry[0].ToScreen(20.5, 0).x());
    EXPECT_LT(label->box.bottom(), geometry[0].area.top());
    EXPECT_LE(label->box.right(), size.width());
    EXPECT_FALSE(drawn.Has("phase 3: ?X-"));
  }
}

// Curves of groups aligned from the last phase are compared at the blocks
// both have: B's conditioning and test on A's.
TEST(ResultsPlotTest, CurvesOfGroupsAlignedByPhaseAreComparedWhereBothAre) {
  const Design design = std::get<Design>(ReadDesign(
      "design: D\ncues: X\nA: 20X- | 10X+ | ?X-\nB: 10X+ | ?X-\n", "d"));
  std::vector<ResultsTable> tables(2);
  for (const int g : {0, 1}) {
    ResultsTable& table = tables[static_cast<std::size_t>(g)];
    table.cue_names = {"X"};
    table.rows = g == 0 ? 31 : 11;
    for (int r = 1; r <= table.rows; ++r) {
      // The same value at the same aligned block: B's row 1 is block 21.
      const int block = g == 0 ? r : r + 20;
      table.v_net.push_back(block <= 20 ? 0.0 : (block - 20) * 0.05);
      table.alpha.push_back(0.5);
    }
  }
  const ResultsFigure figure =
      CompareFigureOf({{&tables[0], SourceOfGroup(design, design.groups[0])},
                       {&tables[1], SourceOfGroup(design, design.groups[1])}},
                      LearningModel::PKH, {"X"});
  EXPECT_EQ(figure.panels[0].x_label, "block (phases aligned from the last)");
  EXPECT_EQ(figure.panels[0].legend_notes,
            std::vector<QString>{"X\u00a0A = X\u00a0B in phases 2\u20133"});
}

}  // namespace
}  // namespace pkhsim::plot
