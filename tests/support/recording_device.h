#ifndef PKHSIM_TESTS_SUPPORT_RECORDING_DEVICE_H_
#define PKHSIM_TESTS_SUPPORT_RECORDING_DEVICE_H_

// The paint device under a test's recording engines: `size` pixels at
// 96 dots per inch, 32 bits deep, one device pixel to a pixel, as a
// picture of that size would be. A recorder derives from it and supplies
// its engine through paintEngine().

#include <QPaintDevice>
#include <QSize>

namespace pkhsim::testing_support {

class RecordingDevice : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : size_(size) {}

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  QSize size_;
};

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_RECORDING_DEVICE_H_
