/*
 * Stands in for a hardware driver that is absent here: connecting fails and the path lookup
 * returns an empty string.
 */
#include "audio/engine/winydjdriver.h"

namespace dj::audio {

WinYDJDriver::WinYDJDriver(QObject* parent) : QObject(parent) {}

WinYDJDriver::~WinYDJDriver() = default;

bool WinYDJDriver::connectDriver() { return false; }

QString waveOutInterfacePath(const QString& deviceName) {
  Q_UNUSED(deviceName);
  return {};
}

}  // namespace dj::audio
