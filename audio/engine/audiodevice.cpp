/*
 * Finds sound outputs, recording inputs and low-latency servers by name or identifier, opens them
 * through DeviceLayer and reads their channels, latency, rate and volume. Queries and frees in the
 * layer act on the current device of a kind, so a device is selected before it is asked or freed.
 * The Init methods tell a fresh opening (1) from a device that was open already (2), and the short
 * openings made for a query free the device just in the first case. Lasting openings are counted
 * twice: m_uses counts the users of one record, g_uses the uses of a device across all records,
 * and close() lowers both.
 */
#include "audio/engine/audiodevice.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "app/appsettings.h"
#include "audio/engine/devicelayer.h"
#include "audio/engine/jackrank.h"
#include "audio/engine/ydjmanager.h"
#include "audio/records/basserror.h"

namespace dj::audio {

namespace {

constexpr int kAlreadyOpen = 14;             // SND_ERROR_ALREADY
constexpr unsigned kConfigBuffer = 0;        // SND_CONFIG_BUFFER
constexpr unsigned kConfigUpdatePeriod = 1;  // SND_CONFIG_UPDATEPERIOD
// Returned by readDeviceInfo() when no rate can be had, and used by readCapabilities() to turn
// milliseconds into frames when the output reports a rate of 0.
constexpr int kUnknownRate = 44100;
const QString kFile = QStringLiteral("audiodevice.cpp");

DeviceLayer& layer() { return DeviceLayer::current(); }

// 1 when the call opened the device, 2 when it was open already, else 0.
int initResult(bool ok) {
  if (ok) return 1;
  // The error is read straight after the failed init, before another layer call can replace it.
  // Callers need 1 and 2 apart: after 1 a temporary opening has to be freed, after 2 it belongs to
  // someone else and must stay.
  return layer().lastError() == kAlreadyOpen ? 2 : 0;
}

// Walks the devices of a kind from `first` and returns the first enabled one
// whose identifier (when `id` is given) or name equals, byte for byte.
int findDevice(DeviceLayer::Kind kind, int first, const QString& name, const QString& id,
               bool skipEmptyIds) {
  const QByteArray wantedId = id.toUtf8();
  const QByteArray wantedName = name.toUtf8();
  // With an identifier the name is ignored, so two devices of the same name stay apart. Without
  // one, the first enabled device of that name wins.
  const bool byId = !id.isEmpty();
  DeviceLayer::Entry entry;
  for (int i = first; layer().describe(kind, i, &entry); ++i) {
    if (!entry.enabled) continue;
    if (byId) {
      if (skipEmptyIds && entry.id.isEmpty()) continue;
      if (entry.id == wantedId) return i;
    } else if (entry.name == wantedName) {
      return i;
    }
  }
  return -1;
}

int publishedRate() { return dj::app_settings::published()->output_samplerate; }

// How many open records use each device, by kind and number.
using DeviceKey = std::pair<int, int>;
// Guards g_uses and is held for the map access alone, not across the layer calls that open or free
// a device.
std::mutex g_usesLock;
std::map<DeviceKey, int> g_uses;

// Type 1 is tested before `input`, so an input record and an output record on server 2 share the
// key {LowLatency, 2}, and the server stays open until both have closed. The key contains the
// index, so it must be built while the index is still set.
DeviceKey useKey(const AudioDevice& d) {
  const int kind = d.type == 1 ? DeviceLayer::LowLatency
                   : d.input   ? DeviceLayer::Record
                               : DeviceLayer::Output;
  return {kind, d.index};
}

void addUse(DeviceKey key) {
  std::lock_guard lock(g_usesLock);
  ++g_uses[key];
}

// Gives one use back; true when no record uses the device any more.
bool dropUse(DeviceKey key) {
  std::lock_guard lock(g_usesLock);
  const auto it = g_uses.find(key);
  // A device without an entry has no counted user left, so the caller is told to free it.
  if (it == g_uses.end()) return true;
  if (--it->second > 0) return false;
  g_uses.erase(it);
  return true;
}

}  // namespace

// With an index given, nothing is looked up or opened and the maker and capability fields keep
// their initial values. With -1, the capabilities come from the manager's store or, failing that,
// from a short opening of the device.
AudioDevice::AudioDevice(const QString& displayName_, const QString& name_, const QString& id_,
                         const QString& hardwareId_, int type_, int index_, bool input_)
    : type(type_),
      displayName(displayName_),
      name(name_),
      id(id_),
      hardwareId(hardwareId_),
      index(index_),
      input(input_) {
  if (index != -1) return;
  YDJManager* maker = YDJManager::instance();
  if (isLowLatency()) {
    makerDevice = maker->FindKestrionDeviceASIO(name);
  } else if (isOutput()) {
    const int found = findOutputDevice(name, id);
    if (found != -1) attachMakerDevice(found);
  }
  // This lookup must follow attachMakerDevice(), which may replace `id`: the identifier is part of
  // the key here and in storeCapability() below. A hit spares opening the device.
  if (const DeviceCapability* known = maker->findCapability(type, input, name, id)) {
    inputChannels = known->inputChannels;
    outputChannels = known->outputChannels;
    latency = known->latency;
    return;
  }
  readCapabilities();
  maker->storeCapability(type, input, name, id, hardwareId, outputChannels, inputChannels, latency);
}

// Leaves out the index and the use count. With a copied index, the copy's destructor would give
// back a use that the copy never took.
QSharedPointer<AudioDevice> AudioDevice::copy() const {
  auto c = QSharedPointer<AudioDevice>::create();
  c->type = type;
  c->displayName = displayName;
  c->name = name;
  c->id = id;
  c->hardwareId = hardwareId;
  c->input = input;
  c->inputChannels = inputChannels;
  c->outputChannels = outputChannels;
  c->makerDevice = makerDevice;
  c->latency = latency;
  c->sampleRate = sampleRate;
  return c;
}

// One close() gives back one use, so a record opened three times needs three passes before its
// index becomes -1.
AudioDevice::~AudioDevice() {
  while (index != -1) close();
}

int AudioDevice::findOutputDevice(const QString& name_, const QString& id_) const {
  return findDevice(DeviceLayer::Output, 1, name_, id_, false);
}

int AudioDevice::findInputDevice(const QString& name_, const QString& id_) const {
  return findDevice(DeviceLayer::Record, 0, name_, id_, true);
}

// Matches by name alone: unlike findDevice(), it neither takes an identifier nor skips disabled
// entries.
int AudioDevice::findAsioDevice(const QByteArray& name) {
  DeviceLayer::Entry entry;
  for (int i = 0; layer().describe(DeviceLayer::LowLatency, i, &entry); ++i) {
    if (entry.name == name) return i;
  }
  return -1;
}

// Returns 0 without touching the layer's current device when the number is unknown or the device
// disabled. Otherwise the device is selected after init, also when it was open already, so that
// the caller's next state or free call reaches it.
int AudioDevice::InitBassDevice(int device, bool probe) {
  DeviceLayer::Entry entry;
  if (!layer().describe(DeviceLayer::Output, device, &entry) || !entry.enabled) return 0;
  const int result = initResult(layer().init(DeviceLayer::Output, device, publishedRate(), !probe));
  layer().setDevice(DeviceLayer::Output, device);
  return result;
}

int AudioDevice::InitRecordDevice(int device) {
  DeviceLayer::Entry entry;
  if (!layer().describe(DeviceLayer::Record, device, &entry) || !entry.enabled) return 0;
  const int result = initResult(layer().init(DeviceLayer::Record, device, 0, false));
  layer().setDevice(DeviceLayer::Record, device);
  return result;
}

// A failed init returns before the selection, so the server that was current stays current.
int AudioDevice::InitASIODevice(int driver) {
  const int result = initResult(layer().init(DeviceLayer::LowLatency, driver, 0, false));
  if (result == 0) {
    logASIOError(kFile, QStringLiteral("dj::audio::AudioDevice::InitASIODevice"), __LINE__);
    return 0;
  }
  layer().setDevice(DeviceLayer::LowLatency, driver);
  return result;
}

// Remembers the server only if this call opened it. If it was open already, m_driver is left alone
// and the destructor frees nothing, so other users keep their server. No use is entered in g_uses.
HeldServer::HeldServer(AudioDevice& device) {
  if (device.type != 1) return;
  const int driver = AudioDevice::findAsioDevice(device.name.toUtf8());
  if (driver != -1 && device.InitASIODevice(driver) == 1) m_driver = driver;
}

HeldServer::~HeldServer() {
  if (m_driver == -1) return;
  // free() takes a kind but no number, so the held server must be made current again first.
  layer().setDevice(DeviceLayer::LowLatency, m_driver);
  layer().free(DeviceLayer::LowLatency);
}

// Replaces `id` with the layer's own text, so an output found by name alone carries an identifier
// from here on. The maker's lookup needs that identifier, which is why it comes second.
void AudioDevice::attachMakerDevice(int device) {
  DeviceLayer::Entry entry;
  if (layer().describe(DeviceLayer::Output, device, &entry)) id = QString::fromUtf8(entry.id);
  makerDevice = YDJManager::instance()->FindKestrionDeviceWDM(id);
}

// A repeated call for the device this record holds adds a use and leaves sampleRate as it was; a
// call for another device first gives back every use of the old one. With `shared`, init is
// skipped and the device is taken to be open already, but the use still counts, so a later close()
// can be the one that frees it.
bool AudioDevice::open(int sampleRate_, const QString& name_, const QString& id_, int type_,
                       bool input_, bool shared) {
  if (m_uses > 0 && index != -1 && name_ == name && id_ == id && type_ == type && input_ == input) {
    // Another user of this record opened the device already.
    ++m_uses;
    addUse(useKey(*this));
    selectDevice();
    return true;
  }
  while (index != -1) close();
  name = name_;
  id = id_;
  type = type_;
  input = input_;
  // Only kept on the record: init gets publishedRate() for outputs and 0 for the other kinds.
  sampleRate = sampleRate_;
  int result = 0;
  if (isLowLatency()) {
    index = findAsioDevice(name.toUtf8());
    if (index != -1) {
      makerDevice = YDJManager::instance()->FindKestrionDeviceASIO(name);
      result = shared ? 1 : InitASIODevice(index);
    }
  } else if (input) {
    index = findInputDevice(name, id);
    if (index != -1) result = shared ? 1 : InitRecordDevice(index);
  } else if (type == 0) {
    index = findOutputDevice(name, id);
    if (index != -1) {
      result = shared ? 1 : InitBassDevice(index, false);
      attachMakerDevice(index);
      layer().setConfig(kConfigUpdatePeriod, 5);
      DeviceLayer::State state;
      if (layer().state(DeviceLayer::Output, &state)) {
        // The period is read back rather than assumed to be 5, and a negative answer counts as 0.
        // With a period of 5 and a minimum buffer of 15 ms, the buffer becomes 5 + 15 + 20 = 40.
        const int period = std::max(0, layer().config(kConfigUpdatePeriod));
        layer().setConfig(kConfigBuffer, unsigned(period + state.minbufMs + 20));
      }
    }
  }
  // A device found but not opened is not held: closing it later must not
  // free what another user opened.
  if (result == 0) {
    index = -1;
    return false;
  }
  readChannelCounts();
  m_uses = 1;
  addUse(useKey(*this));
  return true;
}

// The shared count decides whether the device is freed, m_uses whether this record still holds it.
// If two records hold an output once each, the first close() lowers the count from 2 to 1 and just
// clears its own index; the second reaches 0 and frees the output. freeDevice() selects by index,
// so the index is cleared last.
void AudioDevice::close() {
  if (index == -1) return;
  const bool last = dropUse(useKey(*this));
  if (m_uses > 0) --m_uses;
  if (last) freeDevice();
  if (m_uses == 0) index = -1;
}

// Server failures are logged and the remaining steps still run, so a failed stop does not prevent
// the free.
void AudioDevice::freeDevice() {
  if (isLowLatency()) {
    const QString where = QStringLiteral("dj::audio::AudioDevice::close");
    if (!layer().setDevice(DeviceLayer::LowLatency, index)) logASIOError(kFile, where, __LINE__);
    if (!layer().stop()) logASIOError(kFile, where, __LINE__);
    layer().resetOutputs();
    if (!layer().free(DeviceLayer::LowLatency)) logASIOError(kFile, where, __LINE__);
    if (const snd_lowlatency_api* ll = snd::api().lowlatency) followJackServer(*ll);
  } else if (input) {
    // Freed only if the selection worked; otherwise free() would hit whichever recording device is
    // current.
    if (layer().setDevice(DeviceLayer::Record, index)) layer().free(DeviceLayer::Record);
  } else if (type == 0) {
    if (layer().setDevice(DeviceLayer::Output, index)) layer().free(DeviceLayer::Output);
  }
}

void AudioDevice::selectDevice() {
  if (index == -1) return;
  if (isLowLatency())
    layer().setDevice(DeviceLayer::LowLatency, index);
  else if (input)
    layer().setDevice(DeviceLayer::Record, index);
  else if (type == 0)
    layer().setDevice(DeviceLayer::Output, index);
}

// Reads whichever device of the kind is current, so the caller must have opened or selected its
// own first. If the state cannot be read, the old counts remain.
void AudioDevice::readChannelCounts() {
  DeviceLayer::State state;
  if (isLowLatency()) {
    if (!layer().state(DeviceLayer::LowLatency, &state)) return;
    inputChannels = state.inputs;
    outputChannels = state.outputs;
  } else if (input) {
    if (layer().state(DeviceLayer::Record, &state)) inputChannels = state.inputs;
  } else if (type == 0) {
    if (layer().state(DeviceLayer::Output, &state)) outputChannels = state.outputs;
  }
}

// Opens the device briefly to fill in channel counts and latency, the latter in frames. When the
// device is not found, the fields stay as they were.
void AudioDevice::readCapabilities() {
  if (isLowLatency()) {
    const int driver = findAsioDevice(name.toUtf8());
    if (driver == -1) return;
    const int opened = InitASIODevice(driver);
    if (opened == 0) return;
    const int previous = layer().device(DeviceLayer::LowLatency);
    layer().setDevice(DeviceLayer::LowLatency, driver);
    // The values are read only once the layer confirms the switch; otherwise another server's
    // numbers would end up in this record.
    if (layer().device(DeviceLayer::LowLatency) == driver) {
      readChannelCounts();
      latency = YDJManager::instance()->getAsioLatency(makerDevice);
      // Without the maker's answer, a server's latency is its buffer.
      DeviceLayer::State state;
      if (latency <= 0 && layer().state(DeviceLayer::LowLatency, &state))
        latency = state.bufferFrames;
    }
    if (previous != -1) layer().setDevice(DeviceLayer::LowLatency, previous);
    if (opened == 1) {
      layer().setDevice(DeviceLayer::LowLatency, driver);
      layer().free(DeviceLayer::LowLatency);
    }
  } else if (input) {
    const int device = findInputDevice(name, id);
    if (device == -1) return;
    const int opened = InitRecordDevice(device);
    if (opened == 0) return;  // another device may be current: read nothing
    readChannelCounts();
    if (opened == 1) layer().free(DeviceLayer::Record);
  } else if (type == 0) {
    const int device = findOutputDevice(name, id);
    if (device == -1) return;
    const int opened = InitBassDevice(device, false);
    DeviceLayer::State state;
    if (opened != 0 && layer().state(DeviceLayer::Output, &state)) {
      outputChannels = state.outputs;
      const int rate = state.rate == 0 ? kUnknownRate : state.rate;
      // Milliseconds become frames at the device's rate: 50 ms at 48000 Hz gives 2400.
      latency = int(double(state.latencyMs) / 1000.0 * double(rate));
    } else {
      latency = 4410;
    }
    if (opened == 1) layer().free(DeviceLayer::Output);
  }
}

// Answers with the rate the device runs at and changes no field of the record. A missing device, a
// failed opening or a reported input or output rate of 0 gives 44100.
int AudioDevice::readDeviceInfo() {
  int rate = kUnknownRate;
  if (isLowLatency()) {
    const int driver = findAsioDevice(name.toUtf8());
    if (driver == -1) return kUnknownRate;
    const int opened = InitASIODevice(driver);
    if (opened == 0) return kUnknownRate;
    const int previous = layer().device(DeviceLayer::LowLatency);
    layer().setDevice(DeviceLayer::LowLatency, driver);
    if (layer().device(DeviceLayer::LowLatency) == driver) rate = int(layer().rate());
    if (previous != -1) layer().setDevice(DeviceLayer::LowLatency, previous);
    if (opened == 1) {
      layer().setDevice(DeviceLayer::LowLatency, driver);
      layer().free(DeviceLayer::LowLatency);
    }
    return rate;
  }
  DeviceLayer::State state;
  if (input) {
    const int device = findInputDevice(name, id);
    if (device == -1) return kUnknownRate;
    const int opened = InitRecordDevice(device);
    if (opened == 0) return kUnknownRate;
    if (layer().state(DeviceLayer::Record, &state) && state.rate > 0) rate = state.rate;
    if (opened == 1) layer().free(DeviceLayer::Record);
  } else if (type == 0) {
    const int device = findOutputDevice(name, id);
    if (device == -1) return kUnknownRate;
    const int opened = InitBassDevice(device, true);
    if (opened == 0) return kUnknownRate;
    if (layer().state(DeviceLayer::Output, &state) && state.rate > 0) rate = state.rate;
    if (opened == 1) layer().free(DeviceLayer::Output);
  }
  return rate;
}

// Asks without changing the rate. Devices that are not low-latency, and servers that cannot be
// found, count as able; a server that is found but cannot be opened does not.
bool AudioDevice::canSetSampleRate(int rate) {
  if (!isLowLatency()) return true;
  const int driver = findAsioDevice(name.toUtf8());
  if (driver == -1) return true;
  const int opened = InitASIODevice(driver);
  if (opened == 0) return false;
  bool result = false;
  const int previous = layer().device(DeviceLayer::LowLatency);
  layer().setDevice(DeviceLayer::LowLatency, driver);
  if (layer().device(DeviceLayer::LowLatency) == driver) result = layer().canSetRate(rate);
  if (previous != -1) layer().setDevice(DeviceLayer::LowLatency, previous);
  if (opened == 1) {
    layer().setDevice(DeviceLayer::LowLatency, driver);
    layer().free(DeviceLayer::LowLatency);
  }
  return result;
}

// Stricter than canSetSampleRate(): other kinds and missing servers give false, and a server
// opened by this very call has the rate actually set before it is freed again.
bool AudioDevice::probeSampleRate(int rate) {
  if (!isLowLatency()) return false;
  const int driver = findAsioDevice(name.toUtf8());
  if (driver == -1) return false;
  const int opened = InitASIODevice(driver);
  if (opened == 0) return false;
  const int previous = layer().device(DeviceLayer::LowLatency);
  layer().setDevice(DeviceLayer::LowLatency, driver);
  bool result;
  if (opened == 2) {
    // Someone plays through this server: answer without touching its rate.
    result = layer().canSetRate(rate);
  } else {
    result = layer().setRate(rate);
    layer().free(DeviceLayer::LowLatency);
  }
  // The server itself is not selected again, since the branch above may just have freed it.
  if (previous != -1 && previous != driver) layer().setDevice(DeviceLayer::LowLatency, previous);
  return result;
}

// Turns the record into an output and returns the default device's number without opening it for
// lasting use or setting `index`. If several enabled entries are marked default, the last one
// wins. On -1, type and input have changed already.
int AudioDevice::useDefaultOutput() {
  int found = -1;
  DeviceLayer::Entry entry;
  for (int i = 1; layer().describe(DeviceLayer::Output, i, &entry); ++i) {
    if (entry.enabled && entry.isDefault) found = i;
  }
  type = 0;
  input = false;
  if (found == -1) return -1;
  // The entry is read again because the search loop went on past the match and overwrote it.
  name = layer().describe(DeviceLayer::Output, found, &entry) ? QString::fromUtf8(entry.name)
                                                              : QString();
  readCapabilities();
  return found;
}

// Works only while the record holds the device. Values outside 0 to 1 are clamped, so 1.4 sets
// 1.0.
bool AudioDevice::setDeviceVolume(float volume) {
  if (index == -1) return false;
  const float v = std::clamp(volume, 0.0f, 1.0f);
  if (isLowLatency()) {
    layer().setDevice(DeviceLayer::LowLatency, index);
    return layer().setVolume(DeviceLayer::LowLatency, input, v);
  }
  if (input) {
    layer().setDevice(DeviceLayer::Record, index);
    return layer().setVolume(DeviceLayer::Record, true, v);
  }
  if (type == 0) {
    layer().setDevice(DeviceLayer::Output, index);
    return layer().setVolume(DeviceLayer::Output, false, v);
  }
  return false;
}

// Returns -1 both for a record that holds no device and for a failed read; only the failed read is
// logged.
float AudioDevice::getDeviceVolume() {
  if (index == -1) return -1.0f;
  const QString where = QStringLiteral("dj::audio::AudioDevice::getDeviceVolume");
  float v = -1.0f;
  if (isLowLatency()) {
    layer().setDevice(DeviceLayer::LowLatency, index);
    // An input on the server reads the side its volume was set on.
    v = layer().volume(DeviceLayer::LowLatency, input);
    if (v == -1.0f) logASIOError(kFile, where, __LINE__);
  } else if (input || type == 0) {
    const DeviceLayer::Kind kind = input ? DeviceLayer::Record : DeviceLayer::Output;
    layer().setDevice(kind, index);
    v = layer().volume(kind, input);
    if (v == -1.0f) logBassError(kFile, where, __LINE__);
  }
  return v;
}

}  // namespace dj::audio
