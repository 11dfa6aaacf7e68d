/*
 * Keeps one shared manager for the maker's DJ devices together with a list of what sound devices
 * can do. The device queries give fixed answers meaning that nothing is there, while the
 * capability records work in full: storeCapability adds or replaces them and findCapability reads
 * them.
 */
#include "audio/engine/ydjmanager.h"

namespace dj::audio {

namespace {
YDJManager* g_instance = nullptr;
constexpr int kNoDevice = 0xFFFF;
}  // namespace

YDJManager* YDJManager::instance() {
  if (!g_instance) g_instance = new YDJManager;
  return g_instance;
}

void YDJManager::deleteInstance() {
  delete g_instance;
  // Cleared so that the next instance() call builds a new manager instead of returning a dangling
  // pointer.
  g_instance = nullptr;
}

YDJManager::YDJManager() = default;
YDJManager::~YDJManager() = default;

void YDJManager::init() {
  m_connected = m_control.connectDriver();
  // The unique connection lets init run again without a channel change being delivered twice.
  connect(&m_control, &WinYDJDriver::midi_channel_changed, this,
          &YDJManager::midi_channel_changed, Qt::UniqueConnection);
}

KestrionDevice* YDJManager::FindKestrionDeviceASIO(const QString&) { return nullptr; }
KestrionDevice* YDJManager::FindKestrionDeviceWDM(const QString&) { return nullptr; }
int YDJManager::getAsioLatency(KestrionDevice*) { return 0; }
QList<QSharedPointer<KestrionDevice>> YDJManager::GetKestrionDevices() { return {}; }
bool YDJManager::isAsioMode(const QSharedPointer<KestrionDevice>&) { return false; }
QString YDJManager::getInputDeviceName(const QString&) { return {}; }
int YDJManager::getDeviceProperty(int) { return kNoDevice; }
int YDJManager::getMidiChannel(int) { return -1; }

DeviceCapability* YDJManager::lookup(int type, bool input, const QString& name,
                                     const QString& id) const {
  // A known id decides alone: a device is never confused with another of
  // the same name.
  const bool byId = !id.isEmpty();
  // Type and direction must match in either case. Without an id the first record with the same
  // name wins, ignoring case, even if that record has an id of its own.
  for (const auto& record : m_capabilities) {
    if (record->type != type || record->input != input) continue;
    if (byId ? record->id.compare(id, Qt::CaseInsensitive) == 0
             : record->name.compare(name, Qt::CaseInsensitive) == 0)
      return record.get();
  }
  return nullptr;
}

const DeviceCapability* YDJManager::findCapability(int type, bool input, const QString& name,
                                                   const QString& id) const {
  return lookup(type, input, name, id);
}

void YDJManager::storeCapability(int type, bool input, const QString& name, const QString& id,
                                 const QString& hardwareId, int outputChannels,
                                 int inputChannels, int latency) {
  // A device reported without channels is not recorded, and a record stored earlier keeps its
  // values.
  if (outputChannels == 0 && inputChannels == 0) return;
  DeviceCapability* record = lookup(type, input, name, id);
  if (!record) {
    // Records are held by pointer, so one handed out by findCapability stays at its address while
    // the list grows; storing the same device again changes it in place.
    m_capabilities.push_back(std::make_unique<DeviceCapability>());
    record = m_capabilities.back().get();
  }
  *record = {name, id, hardwareId, type, input, outputChannels, inputChannels, latency};
}

}  // namespace dj::audio
