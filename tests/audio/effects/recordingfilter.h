#pragma once

#include <atomic>

#include "audio/effects/zpkitfilter.h"
#include "tests/audio/effects/gaintestkit.h"

namespace dj::test {

// A kit-backed filter over GainTestKit: parameter 1 is the gain (0..2,
// centre 1), 2 the failure code, 3 the stored "aux" value (0..1000, centre
// 500, rounded when mapped).
class RecordingFilter : public dj::audio::ZPKitFilter {
  Q_OBJECT
 public:
  RecordingFilter(float sampleRate = 48000.0f, int channels = 2);

  QString name() const override { return QStringLiteral("Recording"); }
  int type() const override { return 100; }
  dj::audio::ZPFilterBase* clone() override;

  // The kit now in use (tests run without a render in between).
  GainTestKit* kit() { return static_cast<GainTestKit*>(kitInRender()); }

  // Counts every value set on the filter: parameters and the bypass flag.
  int setParam(int index, float value) noexcept DJ_NONBLOCKING override;
  int setBypassed(bool bypassed) override;
  std::atomic<int> valuesSet{0};
};

}  // namespace dj::test
