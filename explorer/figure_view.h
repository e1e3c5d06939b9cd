#ifndef PKHSIM_EXPLORER_FIGURE_VIEW_H_
#define PKHSIM_EXPLORER_FIGURE_VIEW_H_

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "plot/observed_points.h"
#include "plot/results_plot.h"

namespace pkhsim::explorer {

// One experiment's figure, drawn live by the same code as the pictures,
// scaled to the view. Clicking a legend entry hides or shows its curves;
// hovering a panel tells the block, the curve (live or pinned) and its
// value there. With the keyboard focus, the arrows move a read-out over
// the blocks (Left, Right; with Shift ten at a time; Home, End) and the
// legend entries (Up, Down), Page Up and Page Down go to the panel above
// or below, and Space or Enter hides or shows the entry read out.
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

  // Hides or shows the curves of legend entry `name` in panel `panel` (0
  // to 2): a style entry's (a rule's) when `style`.
  void ToggleEntry(int panel, const QString& name, bool style);
  void ToggleCurve(int panel, const QString& name) {
    ToggleEntry(panel, name, false);
  }
  // Where the panels were last drawn, in the view's own pixels divided by
  // scale().
  const std::array<plot::PanelGeometry, 3>& panel_geometry() const {
    return geometry_;
  }
  // The painter's scale: the figure's text stays readable in a small view.
  double scale() const;
  // What hovering or the keyboard's read-out last told; empty off the
  // curves.
  const QString& hover_text() const { return hover_text_; }
  // How many times the backdrop (axes, legend, pinned curves) was drawn:
  // only when it changed.
  int backdrops_drawn() const { return backdrops_drawn_; }

  QSize sizeHint() const override { return {1000, 760}; }
  QSize minimumSizeHint() const override { return {480, 380}; }

 signals:
  void hoverChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // What the backdrop was drawn from: when it is the same, the kept
  // picture is drawn rather than the backdrop anew.
  struct BackdropKey {
    QSize pixels;
    double scale = 0;
    // The figure less what is drawn over the backdrop: the live curves
    // without their points, no bands.
    plot::ResultsFigure figure;
    std::array<plot::PanelGeometry, 3> ranges;
  };
  BackdropKey KeyOf(const plot::ResultsFigureLayout& layout) const;
  static bool Same(const BackdropKey& a, const BackdropKey& b);
  QSize LogicalSize() const;

  void SetHover(const QString& text);
  // The keyboard's read-out: the entry it is on and its curves at its
  // block, told as hovering tells it.
  void ReadOut();
  void MoveReadOut(int panels, int entries, double blocks);
  void DrawReadOut(QPainter& p) const;

  plot::ResultsFigure figure_;
  // Where figure_ goes in the view, reckoned anew when it or the view's
  // size changes.
  std::optional<plot::ResultsFigureLayout> layout_;
  std::vector<plot::ObservedPoint> points_;
  std::array<plot::PanelGeometry, 3> geometry_;
  QImage backdrop_;
  BackdropKey backdrop_key_;
  bool backdrop_valid_ = false;
  int backdrops_drawn_ = 0;
  QString hover_text_;
  // The keyboard's read-out: a panel, an entry of its legend, a block.
  int key_panel_ = 0;
  int key_entry_ = 0;
  double key_block_ = 1;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_FIGURE_VIEW_H_
