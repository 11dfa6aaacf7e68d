#pragma once

#include <QMetaType>
#include <cstdint>

namespace dj::audio {

// One maker DJ device as its driver describes it.
struct KestrionDevice {
  char wdmName[256] = {};   // the device's product name, zero-terminated
  char asioPrefix[256] = {};  // what its low-latency driver's name begins with
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  bool asioCapable = false;
  bool driverFlag = false;
};

}  // namespace dj::audio

Q_DECLARE_METATYPE(dj::audio::KestrionDevice)
