#include "explorer/figure_view.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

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

void FigureView::SetFigure(const plot::ResultsFigure& figure) {
  figure_ = figure;
  update();
}

plot::ResultsFigure FigureView::Shown() const {
  plot::ResultsFigure shown = figure_;
  for (std::size_t i = 0; i < shown.panels.size(); ++i) {
    shown.panels[i].hidden = hidden_[i];
  }
  return shown;
}

double FigureView::Scale() const {
  return std::clamp(width() / kFullWidth, kSmallestScale, 1.0);
}

QImage FigureView::Render(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  plot::DrawResultsFigure(p, size, Shown());
  return image;
}

void FigureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double scale = Scale();
  p.scale(scale, scale);
  const QSize logical(static_cast<int>(width() / scale),
                      static_cast<int>(height() / scale));
  geometry_ = plot::DrawResultsFigure(p, logical, Shown());
}

void FigureView::ToggleCurve(int panel, const QString& name) {
  std::set<QString>& hidden = hidden_[static_cast<std::size_t>(panel)];
  if (!hidden.erase(name)) hidden.insert(name);
  update();
}

void FigureView::mousePressEvent(QMouseEvent* event) {
  const QPointF at = event->position() / Scale();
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
  const QPointF at = event->position() / Scale();
  const plot::ResultsFigure shown = Shown();
  for (std::size_t i = 0; i < geometry_.size(); ++i) {
    const plot::PanelGeometry& g = geometry_[i];
    if (!g.area.contains(at)) continue;
    // The block under the pointer, and the curve drawn nearest to it there.
    const double x = std::round(g.XAt(at.x()));
    const plot::Curve* nearest = nullptr;
    double value = 0;
    double distance = 24;  // logical pixels
    for (const plot::Curve& curve : shown.panels[i].curves) {
      if (curve.style.faint || shown.panels[i].hidden.count(curve.name))
        continue;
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
                 .arg(nearest->name, shown.panels[i].y_label)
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
