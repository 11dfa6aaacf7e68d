#pragma once

#include <QSharedPointer>
#include <QVector>

#include "audio/engine/audiodevice.h"

namespace dj::audio {

// One routing record: which signal goes to (or comes from) which channels
// of which device.
struct AudioElement {
  int type = 0;       // 0 master, 1 headphones, 2 deck A, 3 deck B
  bool mono = false;  // one channel rather than a pair
  int mono_type = 0;  // one channel: 0 left, 1 right, 2 both summed
  QSharedPointer<AudioDevice> device = QSharedPointer<AudioDevice>::create();
  int channel = 0;  // the first channel, from 0

  // Devices count as the same when both are set with equal name, id, type
  // and input flag, or when they are the same record: a routing moved to
  // another device of the same name is a change.
  bool operator==(const AudioElement& other) const {
    if (type != other.type || mono != other.mono || mono_type != other.mono_type ||
        channel != other.channel)
      return false;
    if (device == other.device) return true;
    return device && other.device && device->name == other.device->name &&
           device->id == other.device->id && device->type == other.device->type &&
           device->input == other.device->input;
  }
};

// The output options published for the engine.
struct output_options {
  int samplerate = 44100;  // Hz
  int asio_latency = 0;    // 0: the device layer's default
};

}  // namespace dj::audio
