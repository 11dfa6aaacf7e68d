#pragma once

#include <atomic>

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// A compressor, limiter, expander or noise gate (dj::dsp::Dynamics).
// Parameters: 1 threshold (dB), 2 ratio, 3 attack (s), 4 release (s),
// 5 output gain (dB), 6 look-ahead (s); the operation mode and the channel
// link are attributes of its element ("mode", "channel-link").
//
// A filter marked as following the limiter option (the limiters: the
// deck's "PostFiltering" and the outputs' master limiter) processes only
// while the option is on; otherwise it passes its input on untouched and
// keeps its status. Dynamics filters in other presets always process.
class ZPFilterDynamics : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterDynamics(float sampleRate, int channels);
  ~ZPFilterDynamics() override;

  QString name() const override { return QStringLiteral("Dynamics"); }
  int type() const override { return TypeDynamics; }
  ZPFilterBase* clone() override;
  int processStage(const float* const* in, float* const* out,
                   int frames) noexcept DJ_NONBLOCKING override;
  // A "mode" outside 0..3 keeps the current mode and leaves status 2.
  void loadFromXml(QDomElement& element) override;

  // 0 compressor, 1 limiter, 2 expander, 3 gate; setOperationMode refuses
  // other modes with status 2 and keeps the current one.
  int operationMode();
  int setOperationMode(int mode);
  bool channelLink();
  int setChannelLink(bool linked);

  void setFollowsLimiterOption(bool follows) {
    m_followsLimiter.store(follows, std::memory_order_relaxed);
  }
  bool followsLimiterOption() const { return m_followsLimiter.load(std::memory_order_relaxed); }

 public slots:
  void receiveOperationModeChanged(int mode);
  void receiveChannelLinkChanged(bool linked);

 protected:
  QWidget* makePane(FilterPane& pane) override;
  // The mode, the channel link and the ratio rule.
  void fillPaneExtras(FilterPane& pane) override;
  void connectPaneExtras(FilterPane& pane) override;
  // As the base's, and the value also becomes the record's centre.
  void paramChanged(int index, float value, float min, float max) override;
  void saveAttributes(QDomElement& element) override;
  bool loadAttributes(QDomElement& element) override;

 private:
  std::atomic<bool> m_followsLimiter{false};
  bool m_refusedMode = false;  // the element being loaded had a bad mode
};

}  // namespace dj::audio
