/*
 * Plays the part of the sound layer with devices kept in plain lists, so that device and routing
 * tests run without hardware. For each kind one index is current, chosen by init or setDevice, and
 * the calls on state, volume, rate and freeing act on that device. A call refused through fail
 * leaves its code for lastError, while the counters and flags in Device let a test see what was
 * done to it.
 */
#include "tests/support/fakedevicelayer.h"

#include "audio/engine/ydjmanager.h"

namespace dj::test {

namespace {
constexpr int kAlready = 14;
constexpr int kInit = 8;
constexpr int kDevice = 23;
constexpr int kUpdatePeriod = 1;
constexpr int kBusy = 46;
}  // namespace

// The manager goes before the fake is installed, so the next one created starts with this layer in
// place.
FakeDeviceLayer::FakeDeviceLayer() {
  dj::audio::YDJManager::deleteInstance();
  install(this);
}

FakeDeviceLayer::~FakeDeviceLayer() {
  install(nullptr);
  dj::audio::YDJManager::deleteInstance();
}

// Outputs count from 1, so output 1 is slot 0 and output 0 finds nothing. The -1 that means no
// current device falls below slot 0 for every kind, so current() needs no check of its own.
FakeDeviceLayer::Device* FakeDeviceLayer::find(Kind kind, int index) {
  const int at = index - first(kind);
  if (at < 0 || at >= int(m_devices[kind].size())) return nullptr;
  return &m_devices[kind][size_t(at)];
}

bool FakeDeviceLayer::describe(Kind kind, int index, Entry* entry) {
  // Counted before the lookup, so a question about an index that does not exist counts too.
  if (std::this_thread::get_id() == m_maker) ++m_describedByMaker;
  Device* d = find(kind, index);
  if (!d) return fail(kDevice);
  entry->name = d->name;
  entry->id = d->id;
  entry->enabled = d->enabled;
  entry->isDefault = d->isDefault;
  m_error = 0;
  return true;
}

// A missing, disabled or failInit device leaves the current one as it was. One already open
// becomes current, yet the call still returns false with kAlready, and inits does not grow.
bool FakeDeviceLayer::init(Kind kind, int index, int, bool measureLatency) {
  if (beforeInit) beforeInit(kind, measureLatency);
  Device* d = find(kind, index);
  if (!d || !d->enabled || d->failInit) return fail(kDevice);
  m_current[kind] = index;
  if (d->open) return fail(kAlready);
  d->open = true;
  ++d->inits;
  m_error = 0;
  return true;
}

bool FakeDeviceLayer::setDevice(Kind kind, int index) {
  Device* d = find(kind, index);
  if (!d) return fail(kDevice);
  if (!d->open) return fail(kInit);
  m_current[kind] = index;
  m_error = 0;
  return true;
}

// Freeing also clears the current index, so later calls on this kind fail until init or setDevice
// chooses a device again.
bool FakeDeviceLayer::free(Kind kind) {
  Device* d = current(kind);
  if (!d || !d->open) return fail(kInit);
  d->open = false;
  ++d->frees;
  m_current[kind] = -1;
  m_error = 0;
  return true;
}

// The check runs before onRelist, so the callback may replace the output and recording lists
// without losing an open device. An open JACK server does not block it.
bool FakeDeviceLayer::relist() {
  for (Kind kind : {Output, Record})
    for (const Device& d : m_devices[kind])
      if (d.open) return fail(kBusy);
  if (onRelist) onRelist(*this);
  m_error = 0;
  return true;
}

bool FakeDeviceLayer::state(Kind kind, State* state) {
  Device* d = current(kind);
  if (!d || !d->open) return fail(kInit);
  state->inputs = d->inputs;
  state->outputs = d->outputs;
  state->rate = d->rate;
  state->latencyMs = d->latencyMs;
  state->minbufMs = d->minbufMs;
  state->bufferFrames = d->bufferFrames;
  m_error = 0;
  return true;
}

bool FakeDeviceLayer::setConfig(unsigned option, unsigned value) {
  configs[option] = value;
  return true;
}

// A value set earlier wins; without one, the update period reads 10 and any other option -1.
int FakeDeviceLayer::config(unsigned option) {
  auto it = configs.find(option);
  if (it != configs.end()) return int(it->second);
  return option == kUpdatePeriod ? 10 : -1;
}

bool FakeDeviceLayer::setVolume(Kind kind, bool, float volume) {
  Device* d = current(kind);
  if (!d || !d->open) return fail(kInit);
  d->volume = volume;
  return true;
}

float FakeDeviceLayer::volume(Kind kind, bool) {
  Device* d = current(kind);
  if (!d || !d->open) {
    fail(kInit);
    return -1.0f;
  }
  return d->volume;
}

double FakeDeviceLayer::rate() {
  Device* d = current(LowLatency);
  return d && d->open ? d->rate : 0.0;
}

bool FakeDeviceLayer::canSetRate(double rate) {
  Device* d = current(LowLatency);
  return d && d->open && rate == d->rate;
}

// Refused attempts count in setRates as well: a server at 44100 asked for 48000 returns false but
// has counted the call.
bool FakeDeviceLayer::setRate(double rate) {
  Device* d = current(LowLatency);
  if (!d || !d->open) return fail(kInit);
  ++d->setRates;
  return rate == d->rate;
}

bool FakeDeviceLayer::stop() {
  Device* d = current(LowLatency);
  if (!d || d->failStop) return fail(kInit);
  return true;
}

}  // namespace dj::test
