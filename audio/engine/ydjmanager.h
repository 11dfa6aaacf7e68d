#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

#include "audio/engine/kestriondevice.h"
#include "audio/engine/winydjdriver.h"

namespace dj::audio {

// What was learnt of one audio device during this run, so that it is not
// probed again.
struct DeviceCapability {
  QString name;
  QString id;
  QString hardwareId;
  int type = 0;  // 0 ordinary device, 1 low-latency (JACK) device
  bool input = false;
  int outputChannels = 0;
  int inputChannels = 0;
  int latency = 0;  // sample frames
};

// The layer between the program and the maker's DJ hardware. No maker
// driver is present on this platform, so every hardware query answers "no
// such device"; the per-run capability cache is live for every device.
class YDJManager : public QObject {
  Q_OBJECT
 public:
  static YDJManager* instance();
  static void deleteInstance();

  void init();
  bool isConnected() const { return m_connected; }

  KestrionDevice* FindKestrionDeviceASIO(const QString& asioName);
  KestrionDevice* FindKestrionDeviceWDM(const QString& deviceId);
  int getAsioLatency(KestrionDevice* device);
  QList<QSharedPointer<KestrionDevice>> GetKestrionDevices();
  bool isAsioMode(const QSharedPointer<KestrionDevice>& device);
  QString getInputDeviceName(const QString& interfacePath);
  int getDeviceProperty(int midiOutputDevice);
  int getMidiChannel(int deviceId);

  const DeviceCapability* findCapability(int type, bool input, const QString& name,
                                         const QString& id) const;
  void storeCapability(int type, bool input, const QString& name, const QString& id,
                       const QString& hardwareId, int outputChannels, int inputChannels,
                       int latency);

 signals:
  void midi_channel_changed(int deviceId, int channel);

 private:
  YDJManager();
  ~YDJManager() override;
  DeviceCapability* lookup(int type, bool input, const QString& name, const QString& id) const;

  std::vector<std::unique_ptr<DeviceCapability>> m_capabilities;
  bool m_connected = false;
  QVector<KestrionDevice> m_devices;
  WinYDJDriver m_control;
};

}  // namespace dj::audio
