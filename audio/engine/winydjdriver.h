#pragma once

#include <QObject>
#include <QString>
#include <QVector>

namespace dj::audio {

// The wrapper around the maker's DJ hardware driver. No such driver exists
// on this platform: the wrapper holds no device and never connects.
class WinYDJDriver : public QObject {
  Q_OBJECT
 public:
  explicit WinYDJDriver(QObject* parent = nullptr);
  ~WinYDJDriver() override;

  // Connecting to the driver interface; always fails here.
  bool connectDriver();
  bool isConnected() const { return false; }

 signals:
  void midi_channel_changed(int deviceId, int channel);

 private:
  QVector<quint16> m_openDevices;
};

// The stable identifier of the output device whose name begins with a
// device's product name; empty when there is none. The sound layer's device
// identifiers take the place of interface paths, so name lookups are left to
// the audio devices.
QString waveOutInterfacePath(const QString& deviceName);

}  // namespace dj::audio
