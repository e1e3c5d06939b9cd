/*
 * Tests that a FigureView keeps the user's hidden curves from one figure to the next, and that it
 * reuses its backdrop until something in the backdrop changes. Figures go in through SetFigure and
 * toggles through ToggleCurve; results are read from Shown(), the backdrops_drawn() counter and
 * the pixels of a render. Those pixels are compared with the same figure drawn directly by
 * DrawResultsFigure, so a backdrop kept too long fails as a differing image.
 */
#include "explorer/figure_view.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <set>

namespace pkhsim::explorer {
namespace {

// Both curves lie on the same points in panel 0, so the data spans y 0.1 to 0.2 with either one
// hidden; the other panels stay empty.
plot::ResultsFigure TwoCurves() {
  plot::ResultsFigure figure;
  for (const char* name : {"A", "B"}) {
    plot::Curve curve;
    curve.name = QString::fromLatin1(name);
    curve.x = {1, 2};
    curve.y = {0.1, 0.2};
    figure.panels[0].curves.push_back(curve);
  }
  return figure;
}

TEST(FigureViewTest, CurvesTheUserHidStayHiddenInEveryNewFigure) {
  const std::set<QString> none;
  const std::set<QString> b = {QStringLiteral("B")};
  plot::ResultsFigure figure = TwoCurves();
  figure.panels[1].hidden = {QStringLiteral("A")};  // not the user's

  FigureView view;
  view.SetFigure(figure);
  for (const plot::Panel& panel : view.Shown().panels) {
    EXPECT_EQ(panel.hidden, none);
  }
  view.ToggleCurve(0, QStringLiteral("B"));
  EXPECT_EQ(view.Shown().panels[0].hidden, b);

  // The next run's figure.
  view.SetFigure(TwoCurves());
  EXPECT_EQ(view.Shown().panels[0].hidden, b);
  EXPECT_EQ(view.Shown().panels[0].curves.size(), 2u);
  // This figure still carries its own hidden "A" on panel 1, which must neither show through nor
  // replace the user's "B".
  view.SetFigure(figure);
  EXPECT_EQ(view.Shown().panels[0].hidden, b);
  EXPECT_EQ(view.Shown().panels[1].hidden, none);

  view.ToggleCurve(0, QStringLiteral("B"));
  EXPECT_EQ(view.Shown().panels[0].hidden, none);
}

// What the view must show: the figure it holds drawn whole, in one go, at
// the view's scale.
QImage DrawnWhole(const FigureView& view) {
  const double s = view.scale();
  // Rounded up so that the logical area covers the last partial unit: at a scale of 0.75, 700
  // pixels are 933.3 units and become 934.
  const QSize logical(static_cast<int>(std::ceil(view.width() / s)),
                      static_cast<int>(std::ceil(view.height() / s)));
  QImage image(view.size(), QImage::Format_RGB32);
  QPainter p(&image);
  p.scale(s, s);
  plot::DrawResultsFigure(p, logical, view.Shown());
  return image;
}

// The backdrop (axes, legend, faint curves, title, caption) is drawn again
// only when it changes: not for new live curves over the same ranges. What
// the view shows is the figure drawn whole, whichever it kept.
TEST(FigureViewTest, TheBackdropIsDrawnAgainOnlyWhenItChanges) {
  plot::ResultsFigure figure = TwoCurves();
  plot::Curve pinned = figure.panels[0].curves[0];
  pinned.style.faint = true;
  // From here on curves[0] is the pinned copy of A, curves[1] the live A and curves[2] B.
  figure.panels[0].curves.insert(figure.panels[0].curves.begin(), pinned);
  figure.caption = QStringLiteral("PKH+  \u00b7  gamma 0.05");
  FigureView view;
  view.resize(800, 600);
  QImage image(view.size(), QImage::Format_RGB32);
  view.SetFigure(figure);
  view.render(&image);
  EXPECT_EQ(view.backdrops_drawn(), 1);

  struct Change {
    const char* what;
    void (*apply)(plot::ResultsFigure&, FigureView&);
    bool redraws;
  };
  // The changes add up, since one figure and one view go through them all, so their order matters:
  // the move within the ranges has to come before the curve that widens them.
  const Change changes[] = {
      {"the same figure", [](plot::ResultsFigure&, FigureView&) {}, false},
      {"live curves moved within the ranges",
       [](plot::ResultsFigure& f, FigureView&) {
         f.panels[0].curves[1].y = {0.15, 0.18};
       },
       false},
      {"a live curve widens the range",
       [](plot::ResultsFigure& f, FigureView&) {
         f.panels[0].curves[1].y = {0.15, 3};
       },
       true},
      {"the pinned curve",
       [](plot::ResultsFigure& f, FigureView&) {
         // The live A still reaches 3 and B still starts at 0.1, so the range stays put and only
         // the pinned curve's own shape calls for the redraw.
         f.panels[0].curves[0].y = {0.12, 0.2};
       },
       true},
      {"a curve hidden",
       [](plot::ResultsFigure&, FigureView& v) {
         v.ToggleCurve(0, QStringLiteral("B"));
       },
       true},
      {"the title",
       [](plot::ResultsFigure& f, FigureView&) {
         f.title = QStringLiteral("another");
       },
       true},
      {"the caption alone",
       [](plot::ResultsFigure& f, FigureView&) {
         f.caption = QStringLiteral("PKH+  \u00b7  gamma 0.0629");
       },
       true},
      {"a phase's label",
       [](plot::ResultsFigure& f, FigureView&) {
         f.phases = {{0.5, 2.5, QStringLiteral("phase 1: A+")}};
       },
       true},
      {"a legend note",
       [](plot::ResultsFigure& f, FigureView&) {
         f.panels[1].legend_notes = {QStringLiteral("A = B")};
       },
       true},
      {"a resize",
       [](plot::ResultsFigure&, FigureView& v) { v.resize(700, 600); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const int before = view.backdrops_drawn();
    change.apply(figure, view);
    view.SetFigure(figure);
    // Made after the change so that it has the resized view's size; QImage's comparison needs
    // equal size and format.
    QImage shown(view.size(), QImage::Format_RGB32);
    view.render(&shown);
    EXPECT_EQ(view.backdrops_drawn(), before + (change.redraws ? 1 : 0));
    EXPECT_TRUE(shown == DrawnWhole(view));
  }
}

}  // namespace
}  // namespace pkhsim::explorer
