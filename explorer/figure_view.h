#ifndef PKHSIM_EXPLORER_FIGURE_VIEW_H_
#define PKHSIM_EXPLORER_FIGURE_VIEW_H_

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "plot/observed_points.h"
#include "plot/results_plot.h"

namespace pkhsim::explorer {

// One experiment's figure, drawn live by the same code as the pictures,
// scaled to the view. Clicking a legend entry hides or shows its curves;
// hovering a panel tells the block, the curve and its value there.
class FigureView : public QWidget {
  Q_OBJECT

 public:
  explicit FigureView(QWidget* parent = nullptr);

  // The figure to show; the curves hidden by the user stay hidden (its
  // panels' own hidden names are replaced).
  void SetFigure(plot::ResultsFigure figure);
  // Observed means to draw over the curves, from the next SetFigure on
  // (which makes room for them in the panels' ranges); none to draw none.
  void SetObservedPoints(std::vector<plot::ObservedPoint> points);
  const std::vector<plot::ObservedPoint>& observed_points() const {
    return points_;
  }
  // The figure as drawn: its panels' hidden names are those the user hid.
  const plot::ResultsFigure& Shown() const { return figure_; }
  // The figure as a picture of `size`, as the view shows it.
  QImage Picture(QSize size) const;

  // Hides or shows the curves named `name` in panel `panel` (0 to 2).
  void ToggleCurve(int panel, const QString& name);
  // Where the panels were last drawn, in the view's own pixels divided by
  // scale().
  const std::array<plot::PanelGeometry, 3>& panel_geometry() const {
    return geometry_;
  }
  // The painter's scale: the figure's text stays readable in a small view.
  double scale() const;
  // What hovering last told; empty off the curves.
  const QString& hover_text() const { return hover_text_; }

  QSize sizeHint() const override { return {1000, 760}; }
  QSize minimumSizeHint() const override { return {480, 380}; }

 signals:
  void hoverChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetHover(const QString& text);

  plot::ResultsFigure figure_;
  std::vector<plot::ObservedPoint> points_;
  std::array<plot::PanelGeometry, 3> geometry_;
  QString hover_text_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_FIGURE_VIEW_H_
