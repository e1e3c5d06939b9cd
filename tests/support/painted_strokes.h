#ifndef PKHSIM_TESTS_SUPPORT_PAINTED_STROKES_H_
#define PKHSIM_TESTS_SUPPORT_PAINTED_STROKES_H_

// A paint device that keeps what a painter was asked to draw instead of
// pixels: each line run with the pen and the smoothing it was drawn with,
// and each ellipse with its brush, so that a test can check the series
// drawn rather than compare pictures.

#include <QColor>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <vector>

#include "tests/support/recording_device.h"

namespace pkhsim::testing_support {

struct PaintedStroke {
  std::vector<QPointF> points;  // in the painter's logical pixels
  QPen pen;
  bool antialiased = false;
};

struct PaintedEllipse {
  QRectF box;  // in the painter's logical pixels
  QColor brush;
  std::size_t strokes_before = 0;  // the line runs painted before it
};

class PaintedStrokes : public RecordingDevice {
 public:
  explicit PaintedStrokes(QSize size) : RecordingDevice(size) {}
  ~PaintedStrokes() override = default;

  // The line runs (polylines and lines) painted so far, in order.
  const std::vector<PaintedStroke>& strokes() const { return engine_.strokes; }
  // The ellipses painted so far, in order.
  const std::vector<PaintedEllipse>& ellipses() const {
    return engine_.ellipses;
  }

  QPaintEngine* paintEngine() const override { return &engine_; }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyPen) pen_ = state.pen();
      if (state.state() & DirtyBrush) brush_ = state.brush().color();
      if (state.state() & DirtyHints) {
        antialiased_ = state.renderHints() & QPainter::Antialiasing;
      }
    }
    void drawPolygon(const QPointF* points, int count,
                     PolygonDrawMode mode) override {
      if (mode != PolylineMode) return;
      strokes.push_back({{points, points + count}, pen_, antialiased_});
    }
    void drawLines(const QLineF* lines, int count) override {
      for (int i = 0; i < count; ++i) {
        strokes.push_back({{lines[i].p1(), lines[i].p2()}, pen_, antialiased_});
      }
    }
    void drawEllipse(const QRectF& box) override {
      ellipses.push_back({box, brush_, strokes.size()});
    }
    void drawPath(const QPainterPath&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    Type type() const override { return QPaintEngine::User; }

    std::vector<PaintedStroke> strokes;
    std::vector<PaintedEllipse> ellipses;

   private:
    QPen pen_;
    QColor brush_;
    bool antialiased_ = false;
  };

  mutable Engine engine_;
};

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_PAINTED_STROKES_H_
