#pragma once

#include "audio/engine/devicelayer.h"

namespace dj::tools {

// The devices an offline render offers the engine: one stereo output,
// "Render", which is the sound layer's null device, so the engine's own
// routing opens its master output there and nothing reaches a sound card.
// There are no recording devices and no low-latency servers. Installed for
// the lifetime of the object.
class RenderDevices final : public audio::DeviceLayer {
 public:
  static constexpr const char* kName = "Render";

  RenderDevices();
  ~RenderDevices() override;
  RenderDevices(const RenderDevices&) = delete;
  RenderDevices& operator=(const RenderDevices&) = delete;

  int lastError() override;
  bool describe(Kind kind, int index, Entry* entry) override;
  bool init(Kind kind, int index, int rate, bool measureLatency) override;
  bool setDevice(Kind kind, int index) override;
  int device(Kind kind) override;
  bool free(Kind kind) override;
  bool state(Kind kind, State* state) override;
  // A file being rendered never goes away.
  bool outputEnded(int) override { return false; }
  bool setConfig(unsigned option, unsigned value) override;
  int config(unsigned option) override;
  bool setVolume(Kind kind, bool input, float volume) override;
  float volume(Kind kind, bool input) override;
  double rate() override;
  bool canSetRate(double rate) override;
  bool setRate(double rate) override;
  bool stop() override;
  bool resetOutputs() override;

 private:
  // Output 0 (the engine's no-sound device) and output 1 (Render) are both
  // the null device.
  static bool isOurs(Kind kind, int index) { return kind == Output && (index == 0 || index == 1); }
  bool refuse();

  audio::DeviceLayer& m_sound;  // the sound layer underneath
};

}  // namespace dj::tools
