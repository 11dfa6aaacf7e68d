#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The door to HID devices: enumerate, open by path, read without waiting,
// write. Tests and tools swap in FakeHidBackend. Knows nothing of the
// program.
namespace dj::platform {

struct HidDeviceInfo {
  QString path;
  quint16 vendorId = 0;
  quint16 productId = 0;
  QString serial;
  QString product;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;

  virtual QList<HidDeviceInfo> enumerate() = 0;
  // The names of the system's HID device nodes, for the device-list
  // fingerprint (cheap). Any thread.
  virtual QStringList deviceNodes() = 0;

  // A handle, or -1.
  virtual int open(const QString& path) = 0;
  virtual void close(int handle) = 0;
  // One report without waiting: its size, 0 when none is waiting, -1 on an
  // error (an unplugged device).
  virtual int read(int handle, unsigned char* buffer, int size) = 0;
  virtual int write(int handle, const QByteArray& report) = 0;
};

}  // namespace dj::platform
