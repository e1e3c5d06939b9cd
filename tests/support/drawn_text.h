#ifndef PKHSIM_TESTS_SUPPORT_DRAWN_TEXT_H_
#define PKHSIM_TESTS_SUPPORT_DRAWN_TEXT_H_

// A paint device that keeps the text drawn on it and nothing else, so that
// a test reads what a picture says and where, not its pixels.

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <cmath>
#include <vector>

#include "tests/support/recording_device.h"

namespace pkhsim::testing_support {

// One piece of text as the painter laid it out: a run of one font on one
// line, from `at` (the start of its baseline, in device pixels); `box`
// holds its glyphs from ascent to descent, in device pixels, turned with
// the painter; `bold` when its font is; `pixels` its font's size in
// device pixels, as the painter scales it; `upright` when it runs up the
// picture (turned a quarter to the left).
struct DrawnText {
  QString text;
  QPointF at;
  QRectF box;
  bool bold = false;
  double pixels = 0;
  bool upright = false;
};

class TextRecorder : public RecordingDevice {
 public:
  explicit TextRecorder(QSize size) : RecordingDevice(size), engine_(this) {}

  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<DrawnText>& texts() const { return texts_; }

  // The first piece that is `text`, a run of spaces counting as one as
  // the layout draws it; nullptr when none is.
  const DrawnText* Find(const QString& text) const {
    const QString wanted = text.simplified();
    for (const DrawnText& drawn : texts_) {
      if (drawn.text.simplified() == wanted) return &drawn;
    }
    return nullptr;
  }

  bool Has(const QString& text) const { return Find(text) != nullptr; }

 private:
  // Takes every feature, so that the painter hands it text as text.
  class Engine : public QPaintEngine {
   public:
    explicit Engine(TextRecorder* device)
        : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      const QFontMetricsF metrics(item.font());
      const QRectF local(at.x(), at.y() - metrics.ascent(),
                         metrics.horizontalAdvance(item.text()),
                         metrics.ascent() + metrics.descent());
      const QTransform& transform = painter()->transform();
      const QFont font = item.font();
      const double size =
          font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
      // The scale along the text's baseline.
      const double scale = std::hypot(transform.m11(), transform.m12());
      // The baseline's direction on the device: up is -y.
      const bool upright =
          transform.m12() < 0 && std::fabs(transform.m11()) < 1e-9 * scale;
      device_->texts_.push_back({item.text(), transform.map(at),
                                 transform.mapRect(local), font.bold(),
                                 size * scale, upright});
    }
    Type type() const override { return QPaintEngine::User; }

   private:
    TextRecorder* device_;
  };

  mutable Engine engine_;
  std::vector<DrawnText> texts_;
};

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_DRAWN_TEXT_H_
