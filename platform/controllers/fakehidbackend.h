#pragma once

#include <QHash>
#include <QMap>
#include <deque>
#include <mutex>

#include "platform/controllers/hidbackend.h"

namespace dj::platform {

// HID devices that exist only in memory, for tests and tools. Devices come
// and go; reports are queued for reading; writes are kept. Thread-safe.
class FakeHidBackend : public HidBackend {
 public:
  void addDevice(const HidDeviceInfo& device);
  // The device vanishes: reads on its handles give -1.
  void removeDevice(const QString& path);
  void pushReport(const QString& path, const QByteArray& report);
  QList<QByteArray> written(const QString& path) const;
  int openHandles() const;
  int opens(const QString& path) const;  // how often it was opened

  QList<HidDeviceInfo> enumerate() override;
  QStringList deviceNodes() override;
  int open(const QString& path) override;
  void close(int handle) override;
  int read(int handle, unsigned char* buffer, int size) override;
  int write(int handle, const QByteArray& report) override;

 private:
  struct Device {
    HidDeviceInfo info;
    std::deque<QByteArray> reports;
    QList<QByteArray> written;
    int opens = 0;
  };
  mutable std::mutex m_mutex;
  QMap<QString, Device> m_devices;
  QHash<int, QString> m_handles;
  int m_nextHandle = 1;
};

}  // namespace dj::platform
