#include "explorer/figure_view.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

namespace pkhsim::explorer {
namespace {

// The size the figure is laid out for, and the smallest scale it is drawn
// at, below which its text would be too small to read.
constexpr double kFullWidth = plot::kPlotWidth;
constexpr double kSmallestScale = 0.5;

// " ± HALF (LABEL)" of the band around the curve `name` at block `x`;
// empty without one.
QString SpreadText(const plot::Panel& panel, const QString& name, double x) {
  for (const plot::Band& band : panel.bands) {
    if (band.name != name) continue;
    const auto it = std::lower_bound(band.x.begin(), band.x.end(), x);
    if (it == band.x.end() || *it != x) return QString();
    const auto i = static_cast<std::size_t>(it - band.x.begin());
    const double half = (band.high[i] - band.low[i]) / 2;
    return QStringLiteral(" \u00b1 %1 (%2)")
        .arg(QLocale().toString(half, 'g', 3), band.label);
  }
  return QString();
}

// How a curve is named when read out: pinned curves are the faint ones.
QString CurveLabel(const plot::Curve& curve) {
  return curve.style.faint ? curve.name + QStringLiteral(" (pinned)")
                           : curve.name;
}

// The value of `curve` at block `x`, if it has a finite one there.
std::optional<double> ValueAt(const plot::Curve& curve, double x) {
  const auto it = std::lower_bound(curve.x.begin(), curve.x.end(), x);
  if (it == curve.x.end() || *it != x) return std::nullopt;
  const double y = curve.y[static_cast<std::size_t>(it - curve.x.begin())];
  if (!std::isfinite(y)) return std::nullopt;
  return y;
}

bool SameRanges(const plot::PanelGeometry& a, const plot::PanelGeometry& b) {
  return a.area == b.area && a.x_low == b.x_low && a.x_high == b.x_high &&
         a.y_low == b.y_low && a.y_high == b.y_high && a.log_x == b.log_x;
}

}  // namespace

FigureView::FigureView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reached with Tab, for the read-out and the legend without a mouse.
  setFocusPolicy(Qt::StrongFocus);
}

void FigureView::SetFigure(plot::ResultsFigure figure) {
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    figure.panels[i].hidden = std::move(figure_.panels[i].hidden);
    figure.panels[i].hidden_styles = std::move(figure_.panels[i].hidden_styles);
  }
  figure_ = std::move(figure);
  plot::MakeRoomForPoints(figure_, points_);
  layout_.reset();
  if (hasFocus()) ReadOut();
  update();
}

void FigureView::SetObservedPoints(std::vector<plot::ObservedPoint> points) {
  points_ = std::move(points);
}

double FigureView::scale() const {
  return std::clamp(width() / kFullWidth, kSmallestScale, 1.0);
}

QSize FigureView::LogicalSize() const {
  const double s = scale();
  // Rounded up, so that the figure's white ground covers the whole view.
  return {static_cast<int>(std::ceil(width() / s)),
          static_cast<int>(std::ceil(height() / s))};
}

QImage FigureView::Picture(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  plot::DrawObservedPoints(p, plot::DrawResultsFigure(p, size, figure_),
                           points_);
  return image;
}

FigureView::BackdropKey FigureView::KeyOf(
    const plot::ResultsFigureLayout& layout) const {
  BackdropKey key;
  key.pixels = size() * devicePixelRatio();
  key.scale = scale();
  key.figure = figure_;
  for (plot::Panel& panel : key.figure.panels) {
    panel.bands.clear();  // drawn with the live curves
    for (plot::Curve& curve : panel.curves) {
      if (!curve.style.faint) {
        curve.x.clear();
        curve.y.clear();
        continue;
      }
      // What is not drawn compares equal (a gap is not a number).
      for (double& y : curve.y) {
        if (!(std::fabs(y) <= 1e300)) y = INFINITY;
      }
    }
  }
  key.ranges = plot::ResultsFigureRanges(layout, figure_);
  return key;
}

bool FigureView::Same(const BackdropKey& a, const BackdropKey& b) {
  // The whole figure, so that whatever the backdrop draws from it (title,
  // phases, caption, legends, a field yet to come) is compared.
  if (a.pixels != b.pixels || a.scale != b.scale || a.figure != b.figure) {
    return false;
  }
  for (std::size_t i = 0; i < a.ranges.size(); ++i) {
    if (!SameRanges(a.ranges[i], b.ranges[i])) return false;
  }
  return true;
}

// The backdrop is kept as a picture and drawn anew only when something
// in it changed; over it go the live curves, which change with every run.
// Both layers drawn in turn are what the one figure drawn whole would be.
void FigureView::paintEvent(QPaintEvent*) {
  const double s = scale();
  // Laid out once for the backdrop and the live curves alike.
  if (!layout_ || layout_->size != LogicalSize()) {
    layout_ = plot::LayoutResultsFigure(LogicalSize(), figure_);
  }
  const plot::ResultsFigureLayout& layout = *layout_;
  BackdropKey key = KeyOf(layout);
  if (!backdrop_valid_ || !Same(key, backdrop_key_)) {
    const qreal ratio = devicePixelRatio();
    backdrop_ = QImage(key.pixels, QImage::Format_RGB32);
    backdrop_.setDevicePixelRatio(ratio);
    QPainter b(&backdrop_);
    b.scale(s, s);
    geometry_ = plot::DrawResultsFigure(b, layout, figure_,
                                        plot::PanelParts::kBackdrop);
    backdrop_key_ = std::move(key);
    backdrop_valid_ = true;
    ++backdrops_drawn_;
  }
  QPainter p(this);
  p.drawImage(QPointF(0, 0), backdrop_);
  p.scale(s, s);
  plot::DrawResultsFigure(p, layout, figure_, plot::PanelParts::kLiveCurves);
  plot::DrawObservedPoints(p, geometry_, points_);
  if (hasFocus()) DrawReadOut(p);
}

void FigureView::resizeEvent(QResizeEvent* event) {
  // The whole figure is laid out anew for the new size: every part of it
  // moves, also where the view only shrank.
  QWidget::resizeEvent(event);
  update();
}

void FigureView::ToggleEntry(int panel, const QString& name, bool style) {
  plot::Panel& shown = figure_.panels[static_cast<std::size_t>(panel)];
  std::set<QString>& hidden = style ? shown.hidden_styles : shown.hidden;
  if (!hidden.erase(name)) hidden.insert(name);
  layout_.reset();
  update();
}

void FigureView::mousePressEvent(QMouseEvent* event) {
  const QPointF at = event->position() / scale();
  for (std::size_t i = 0; i < geometry_.size(); ++i) {
    const auto& legend = geometry_[i].legend;
    for (std::size_t k = 0; k < legend.size(); ++k) {
      if (legend[k].box.contains(at)) {
        ToggleEntry(static_cast<int>(i), legend[k].name, legend[k].style);
        key_panel_ = static_cast<int>(i);
        key_entry_ = static_cast<int>(k);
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
    // The block under the pointer, and the curve drawn nearest to it
    // there: a live one where a pinned one is as near.
    const double x = std::round(g.XAt(at.x()));
    const plot::Curve* nearest = nullptr;
    double value = 0;
    double distance = 24;  // logical pixels
    for (const plot::Curve& curve : panel.curves) {
      if (!plot::IsShown(panel, curve)) continue;
      const std::optional<double> y = ValueAt(curve, x);
      if (!y) continue;
      const double d = std::fabs(g.ToScreen(x, *y).y() - at.y());
      if (d < distance || (d == distance && !curve.style.faint)) {
        distance = d;
        nearest = &curve;
        value = *y;
      }
    }
    if (nearest == nullptr) break;
    SetHover(QStringLiteral("block %1 \u00b7 %2 \u00b7 %3 %4")
                 .arg(static_cast<long long>(x))
                 .arg(CurveLabel(*nearest), panel.y_label)
                 .arg(QLocale().toString(value, 'g', 6)) +
             (nearest->style.faint ? QString()
                                   : SpreadText(panel, nearest->name, x)));
    QToolTip::showText(event->globalPosition().toPoint(), hover_text_, this);
    return;
  }
  SetHover(QString());
  QToolTip::hideText();
}

void FigureView::leaveEvent(QEvent*) {
  if (!hasFocus()) SetHover(QString());
}

void FigureView::keyPressEvent(QKeyEvent* event) {
  const bool ten = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Left:
      MoveReadOut(0, 0, ten ? -10 : -1);
      break;
    case Qt::Key_Right:
      MoveReadOut(0, 0, ten ? 10 : 1);
      break;
    case Qt::Key_Home:
      MoveReadOut(0, 0, -INFINITY);
      break;
    case Qt::Key_End:
      MoveReadOut(0, 0, INFINITY);
      break;
    case Qt::Key_Up:
      MoveReadOut(0, -1, 0);
      break;
    case Qt::Key_Down:
      MoveReadOut(0, 1, 0);
      break;
    case Qt::Key_PageUp:
      MoveReadOut(-1, 0, 0);
      break;
    case Qt::Key_PageDown:
      MoveReadOut(1, 0, 0);
      break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const auto& legend =
          geometry_[static_cast<std::size_t>(key_panel_)].legend;
      if (key_entry_ < static_cast<int>(legend.size())) {
        const auto& entry = legend[static_cast<std::size_t>(key_entry_)];
        ToggleEntry(key_panel_, entry.name, entry.style);
        ReadOut();
      }
      break;
    }
    default:
      QWidget::keyPressEvent(event);
  }
}

void FigureView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  ReadOut();
  update();
}

void FigureView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  SetHover(QString());
  update();
}

void FigureView::MoveReadOut(int panels, int entries, double blocks) {
  // Over the panels drawn, top to bottom.
  const std::vector<std::size_t>& drawn = figure_.drawn;
  if (drawn.empty()) return;
  const auto at = std::find(drawn.begin(), drawn.end(),
                            static_cast<std::size_t>(key_panel_));
  const int place =
      at == drawn.end() ? 0 : static_cast<int>(at - drawn.begin());
  key_panel_ = static_cast<int>(drawn[static_cast<std::size_t>(
      std::clamp(place + panels, 0, static_cast<int>(drawn.size()) - 1))]);
  const auto count = static_cast<int>(
      geometry_[static_cast<std::size_t>(key_panel_)].legend.size());
  key_entry_ = std::clamp(key_entry_ + entries, 0, std::max(0, count - 1));
  key_block_ += blocks;
  ReadOut();
  update();
}

void FigureView::ReadOut() {
  // On the first panel drawn when its own is not.
  const std::vector<std::size_t>& drawn = figure_.drawn;
  if (drawn.empty()) {
    SetHover(QString());
    return;
  }
  if (std::find(drawn.begin(), drawn.end(),
                static_cast<std::size_t>(key_panel_)) == drawn.end()) {
    key_panel_ = static_cast<int>(drawn.front());
  }
  const auto panel_index = static_cast<std::size_t>(key_panel_);
  const plot::Panel& panel = figure_.panels[panel_index];
  const plot::PanelGeometry& g = geometry_[panel_index];
  // The blocks run over the whole numbers of the panel's x range.
  const double first = std::ceil(g.log_x ? std::pow(10.0, g.x_low) : g.x_low);
  const double last = std::floor(g.log_x ? std::pow(10.0, g.x_high) : g.x_high);
  key_block_ =
      std::isnan(key_block_) ? first : std::clamp(key_block_, first, last);
  if (g.legend.empty()) {
    SetHover(QString());
    return;
  }
  key_entry_ = std::min(key_entry_, static_cast<int>(g.legend.size()) - 1);
  const auto& entry = g.legend[static_cast<std::size_t>(key_entry_)];
  QStringList values;
  for (const plot::Curve& curve : panel.curves) {
    const QString& of = entry.style ? curve.style_entry : plot::EntryOf(curve);
    if (of != entry.name) continue;
    const std::optional<double> y = ValueAt(curve, key_block_);
    const bool shown = plot::IsShown(panel, curve);
    values << CurveLabel(curve) + QStringLiteral(" ") +
                  (!shown ? QStringLiteral("hidden")
                   : y    ? QLocale().toString(*y, 'g', 6)
                          : QStringLiteral("\u2014"));
  }
  SetHover(QStringLiteral("block %1 \u00b7 %2 \u00b7 %3")
               .arg(static_cast<long long>(key_block_))
               .arg(panel.y_label, values.join(QStringLiteral(", "))));
}

// Where the read-out is: its entry framed, its block a line across the
// panel.
void FigureView::DrawReadOut(QPainter& p) const {
  const plot::PanelGeometry& g =
      geometry_[static_cast<std::size_t>(key_panel_)];
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  if (key_entry_ < static_cast<int>(g.legend.size())) {
    p.drawRect(g.legend[static_cast<std::size_t>(key_entry_)].box);
  }
  const double x = g.ToScreen(key_block_, g.y_low).x();
  if (x >= g.area.left() && x <= g.area.right()) {
    p.drawLine(QPointF(x, g.area.top()), QPointF(x, g.area.bottom()));
  }
  p.restore();
}

void FigureView::SetHover(const QString& text) {
  if (text == hover_text_) return;
  hover_text_ = text;
  emit hoverChanged(text);
}

}  // namespace pkhsim::explorer
