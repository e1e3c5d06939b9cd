#include "explorer/figure_view.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace pkhsim::explorer {
namespace {

// The size the figure is laid out for, and the smallest scale it is drawn
// at, below which its text would be too small to read.
constexpr double kFullWidth = plot::kPlotWidth;
constexpr double kSmallestScale = 0.5;

}  // namespace

FigureView::FigureView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void FigureView::SetFigure(plot::ResultsFigure figure) {
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    figure.panels[i].hidden = std::move(figure_.panels[i].hidden);
  }
  figure_ = std::move(figure);
  plot::MakeRoomForPoints(figure_, points_);
  update();
}

void FigureView::SetObservedPoints(std::vector<plot::ObservedPoint> points) {
  points_ = std::move(points);
}

double FigureView::scale() const {
  return std::clamp(width() / kFullWidth, kSmallestScale, 1.0);
}

QImage FigureView::Picture(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  plot::DrawObservedPoints(p, plot::DrawResultsFigure(p, size, figure_),
                           points_);
  return image;
}

void FigureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double s = scale();
  p.scale(s, s);
  const QSize logical(static_cast<int>(width() / s),
                      static_cast<int>(height() / s));
  geometry_ = plot::DrawResultsFigure(p, logical, figure_);
  plot::DrawObservedPoints(p, geometry_, points_);
}

void FigureView::ToggleCurve(int panel, const QString& name) {
  std::set<QString>& hidden =
      figure_.panels[static_cast<std::size_t>(panel)].hidden;
  if (!hidden.erase(name)) hidden.insert(name);
  update();
}

void FigureView::mousePressEvent(QMouseEvent* event) {
  const QPointF at = event->position() / scale();
  for (std::size_t i = 0; i < geometry_.size(); ++i) {
    for (const auto& entry : geometry_[i].legend) {
      if (entry.box.contains(at)) {
        ToggleCurve(static_cast<int>(i), entry.name);
        return;
      }
    }
  }
  QWidget::mousePressEvent(event);
}

void FigureView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position() / scale();
  for (std::size_t i = 0; i < geometry_.size(); ++i) {
    const plot::PanelGeometry& g = geometry_[i];
    const plot::Panel& panel = figure_.panels[i];
    if (!g.area.contains(at)) continue;
    // The block under the pointer, and the curve drawn nearest to it there.
    const double x = std::round(g.XAt(at.x()));
    const plot::Curve* nearest = nullptr;
    double value = 0;
    double distance = 24;  // logical pixels
    for (const plot::Curve& curve : panel.curves) {
      if (curve.style.faint || panel.hidden.count(curve.name)) continue;
      const auto it = std::lower_bound(curve.x.begin(), curve.x.end(), x);
      if (it == curve.x.end() || *it != x) continue;
      const double y = curve.y[static_cast<std::size_t>(it - curve.x.begin())];
      const double d = std::fabs(g.ToScreen(x, y).y() - at.y());
      if (std::isfinite(y) && d < distance) {
        distance = d;
        nearest = &curve;
        value = y;
      }
    }
    if (nearest == nullptr) break;
    SetHover(QStringLiteral("block %1 \u00b7 %2 \u00b7 %3 %4")
                 .arg(static_cast<long long>(x))
                 .arg(nearest->name, panel.y_label)
                 .arg(QLocale().toString(value, 'g', 6)));
    QToolTip::showText(event->globalPosition().toPoint(), hover_text_, this);
    return;
  }
  SetHover(QString());
  QToolTip::hideText();
}

void FigureView::leaveEvent(QEvent*) { SetHover(QString()); }

void FigureView::SetHover(const QString& text) {
  if (text == hover_text_) return;
  hover_text_ = text;
  emit hoverChanged(text);
}

}  // namespace pkhsim::explorer
