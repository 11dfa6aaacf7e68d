/*
 * Reaches HID devices through hidapi under integer handles. open files each device in a table of
 * shared entries; read, write and close fetch the entry under the table's mutex, let that go, and
 * then take the entry's own mutex. A call on one device thus does not block the table, and the
 * shared pointer keeps an entry alive for a thread that fetched it just before close took it out.
 */
#include "platform/controllers/hidapibackend.h"

#include <hidapi/hidapi.h>

#include <QDir>

namespace dj::platform {

namespace {

// hidapi leaves a string null when the device gives none; that becomes an empty QString.
QString wide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

}  // namespace

HidapiBackend::HidapiBackend(BackendLog log) : m_log(std::move(log)) { hid_init(); }

HidapiBackend::~HidapiBackend() {
  {
    std::lock_guard lock(m_mutex);
    for (const auto& device : std::as_const(m_devices)) {
      std::lock_guard deviceLock(device->lock);
      hid_close(device->handle);
    }
    m_devices.clear();
  }
  // Must follow the closing of every device, since it ends hidapi's own state.
  hid_exit();
}

QList<HidDeviceInfo> HidapiBackend::enumerate() {
  QList<HidDeviceInfo> devices;
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d; d = d->next) {
    devices.append({QString::fromLocal8Bit(d->path), d->vendor_id, d->product_id,
                    wide(d->serial_number), wide(d->product_string)});
  }
  hid_free_enumeration(list);
  return devices;
}

QStringList HidapiBackend::deviceNodes() {
  return QDir(QStringLiteral("/sys/class/hidraw"))
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

int HidapiBackend::open(const QString& path) {
  hid_device* handle = hid_open_path(path.toLocal8Bit().constData());
  if (!handle) return -1;
  hid_set_nonblocking(handle, 1);
  auto device = std::make_shared<Device>();
  device->handle = handle;
  std::lock_guard lock(m_mutex);
  m_devices.insert(m_nextHandle, device);
  return m_nextHandle++;
}

std::shared_ptr<HidapiBackend::Device> HidapiBackend::deviceOf(int handle) {
  std::lock_guard lock(m_mutex);
  return m_devices.value(handle);
}

void HidapiBackend::close(int handle) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(m_mutex);
    // Taking the entry out under the lock lets only one of two closing threads get it; the other
    // finds null.
    device = m_devices.take(handle);
  }
  if (!device) return;
  std::lock_guard lock(device->lock);
  hid_close(device->handle);
  // Tells a read or write that already holds the entry, and was waiting for its lock, that the
  // device is closed; it then returns -1 instead of using a freed handle.
  device->handle = nullptr;
}

int HidapiBackend::read(int handle, unsigned char* buffer, int size) {
  const std::shared_ptr<Device> device = deviceOf(handle);
  if (!device) return -1;
  std::lock_guard lock(device->lock);
  if (!device->handle) return -1;
  return hid_read_timeout(device->handle, buffer, static_cast<size_t>(size), 0);
}

int HidapiBackend::write(int handle, const QByteArray& report) {
  const std::shared_ptr<Device> device = deviceOf(handle);
  if (!device) return -1;
  std::lock_guard lock(device->lock);
  if (!device->handle) return -1;
  return hid_write(device->handle, reinterpret_cast<const unsigned char*>(report.constData()),
                   static_cast<size_t>(report.size()));
}

}  // namespace dj::platform
