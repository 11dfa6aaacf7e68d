#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

namespace dj::audio {

// Something a deck or an output switches on and off and steers with up to
// six knobs, run as a DSP hook on one channel of the sound layer. Control
// threads call every operation; the hook itself runs on the mixing thread.
class IAudioEffect : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~IAudioEffect() override = default;

  // Hooks the effect onto a channel of the sound layer (0: onto none).
  virtual void attach(uint32_t channel) = 0;
  virtual bool setActive(bool on, int priority) = 0;
  virtual QString getName() = 0;
  virtual int getParamCount() = 0;
  virtual QString getParamName(int index) = 0;
  virtual float getParamMin(int index) = 0;
  virtual float getParamMax(int index) = 0;
  virtual float getParamDefault(int index) = 0;
  // Sets the target of a knob; the hook moves the knob there.
  virtual void setParam(int index, float value) = 0;
  // which 0: the minimum, 1: the maximum, 2: the default of knob `index`.
  virtual void setParamRange(int which, int index, float value) = 0;
  virtual void resetParams() = 0;
  virtual bool hasEditor() = 0;
  virtual bool updateSampleRate(int rate) = 0;
};

}  // namespace dj::audio
