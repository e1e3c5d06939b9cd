#include "explorer/figure_view.h"

#include <gtest/gtest.h>

#include <set>

namespace pkhsim::explorer {
namespace {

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
  view.SetFigure(figure);
  EXPECT_EQ(view.Shown().panels[0].hidden, b);
  EXPECT_EQ(view.Shown().panels[1].hidden, none);

  view.ToggleCurve(0, QStringLiteral("B"));
  EXPECT_EQ(view.Shown().panels[0].hidden, none);
}

}  // namespace
}  // namespace pkhsim::explorer
