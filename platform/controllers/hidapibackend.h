#pragma once

#include <QHash>
#include <memory>
#include <mutex>

#include "platform/controllers/hidbackend.h"
#include "platform/controllers/midibackend.h"

typedef struct hid_device_ hid_device;

namespace dj::platform {

// HID through hidapi's hidraw back end. Each handle has a mutex of its own:
// hidraw's read and write both free the handle's last error text, so a read
// and a write at once could free it twice.
class HidapiBackend : public HidBackend {
 public:
  explicit HidapiBackend(BackendLog log = {});
  ~HidapiBackend() override;

  QList<HidDeviceInfo> enumerate() override;
  QStringList deviceNodes() override;
  int open(const QString& path) override;
  void close(int handle) override;
  int read(int handle, unsigned char* buffer, int size) override;
  int write(int handle, const QByteArray& report) override;

 private:
  struct Device {
    hid_device* handle = nullptr;
    std::mutex lock;
  };
  std::shared_ptr<Device> deviceOf(int handle);

  BackendLog m_log;
  std::mutex m_mutex;  // the table of handles
  QHash<int, std::shared_ptr<Device>> m_devices;
  int m_nextHandle = 1;
};

}  // namespace dj::platform
