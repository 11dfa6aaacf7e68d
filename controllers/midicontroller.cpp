/*
 * Finds the plugged-in MIDI and HID controllers and keeps an input thread and an output open for
 * those the user has configured. A change in the system's device list leads through scanDevices()
 * to scan() on a worker thread, and applyScan() brings the result back to the GUI thread, where
 * updateDevices() opens and closes devices. Inputs, outputs, the present devices and the scan
 * flags belong to the GUI thread and have no lock; m_scanMutex guards only the stored fingerprint
 * and the restart of the MIDI layer. Devices are closed before a scan starts, because the scan
 * restarts the layer they use.
 */
#include "controllers/midicontroller.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <future>

#include "app/appsettings.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/hidhandleregistry.h"
#include "controllers/midiinputthread.h"
#include "controllers/midimonitorthread.h"
#include "controllers/midioutputdevice.h"
#include "platform/controllers/hidapibackend.h"
#include "platform/controllers/midibackend.h"
#include "platform/controllers/portmidibackend.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadpriority.h"

namespace dj::midi {

namespace {

// What happened to the controllers (opened, closed, the status line's alarm),
// a line each in the program's log.
Q_LOGGING_CATEGORY(lcControllers, "orvato.controllers", QtInfoMsg)

QString controllerName(const console_id& id) {
  return id.names.isEmpty() ? id.toString() : id.names.first();
}

MidiController* g_instance = nullptr;
ControllerBackends g_nextBackends;

// Ports the program never takes for a controller: the system client, the
// kernel's loop-back ports and the ports of this very process.
bool skipped(const platform::MidiPortInfo& port) {
  // fingerprint() and scan() both apply this test, so a skipped port neither becomes a device nor
  // causes a rescan when it comes or goes.
  return port.client == 0 || port.name.contains(QLatin1String("Midi Through")) || port.ownProcess;
}

// The empty check must come first, since first() needs a non-empty list. A match makes scan() send
// the model's init message ahead of the identity inquiry.
bool namesModel(const console_id& id) {
  return !id.names.isEmpty() &&
         id.names.first().contains(QLatin1String("Zeta7"), Qt::CaseInsensitive);
}

}  // namespace

void MidiController::setBackends(ControllerBackends backends) {
  g_nextBackends = std::move(backends);
}

MidiController* MidiController::instance() {
  if (!g_instance) {
    ControllerBackends backends = std::move(g_nextBackends);
    // Moving empties the shared pointers but leaves the two plain int delays as they were. The
    // reset brings back 500 and 3000 ms, so a hub made after deleteInstance() does not inherit
    // them.
    g_nextBackends = {};
    g_instance = new MidiController(std::move(backends));
  }
  return g_instance;
}

MidiController* MidiController::existingInstance() { return g_instance; }

void MidiController::deleteInstance() {
  MidiController* hub = g_instance;
  // Cleared before the delete, so existingInstance() already answers null to code that runs during
  // the destruction.
  g_instance = nullptr;
  delete hub;
}

// Each layer is filled in on its own, so a caller may replace just the MIDI side and still get the
// real HID layer and clock.
MidiController::MidiController(ControllerBackends backends)
    : QObject(nullptr), m_backends(std::move(backends)), m_storedPrint(16, '\0') {
  if (!m_backends.midi) m_backends.midi = std::make_shared<platform::PortMidiBackend>();
  if (!m_backends.hid) m_backends.hid = std::make_shared<platform::HidapiBackend>();
  if (!m_backends.clock.seconds) m_backends.clock = InquiryClock::standard();
  m_statusTimer.setSingleShot(true);
  m_statusTimer.setInterval(m_backends.statusDelayMs);
  connect(&m_statusTimer, &QTimer::timeout, this, &MidiController::CheckMidiStatus);
  register_core_metatypes();
}

// The order matters. The monitor goes first because its callback uses this object, then the worker
// is joined because scan() uses the backends and the mutex. A result the worker has already queued
// is dropped with this object. Inputs and outputs must be gone before the MIDI layer is
// terminated.
MidiController::~MidiController() {
  delete m_monitor;
  if (m_scanWorker.joinable()) m_scanWorker.join();
  closeAll();
  m_backends.midi->terminate();
}

// May be called again: the monitor is made once, and the unique connection keeps a settings change
// from arriving twice. If a scan starts, applyScan() calls updateDevices(); otherwise it is called
// here.
void MidiController::init() {
  if (!m_monitor) {
    m_monitor =
        new MidiMonitorThread([this] { return deviceListChanged(); }, m_backends.monitorIntervalMs);
    connect(m_monitor, &MidiMonitorThread::midiChanged, this,
            &MidiController::receiveMIDIDevChanged, Qt::QueuedConnection);
    platform::startInBackground(m_monitor, QThread::LowestPriority);
  }
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &MidiController::midi_settings_changed, Qt::UniqueConnection);
  // Controllers present at start-up start once the first scan is done.
  if (!scanDevices()) updateDevices();
}

// No scan is needed here: the new configuration is compared with the devices already in m_present.
void MidiController::midi_settings_changed(SettingsCategory_enum category) {
  if (category == Settings_Midi) updateDevices();
}

// A digest of the names of the usable MIDI ports followed by the HID nodes, in the order the
// backends list them. It serves only to be compared with an earlier one, so a different order also
// counts as a change.
QByteArray MidiController::fingerprint() {
  QCryptographicHash md5(QCryptographicHash::Md5);
  for (const platform::MidiPortInfo& port : m_backends.midi->currentPorts())
    if (!skipped(port)) md5.addData(port.name.toUtf8());
  for (const QString& node : m_backends.hid->deviceNodes()) md5.addData(node.toUtf8());
  return md5.result();
}

bool MidiController::deviceListChanged() {
  const QByteArray now = fingerprint();
  // The worker holds this lock while it restarts the MIDI layer and stores the new print, so the
  // comparison sees the print from before or after that step.
  QMutexLocker lock(&m_scanMutex);
  return now != m_storedPrint;
}

// A request during a running scan is only noted in m_scanAgain. applyScan() then scans once more
// if the list really differs, however many requests came in.
bool MidiController::scanDevices() {
  if (m_scanRunning) {
    m_scanAgain = true;
    return true;
  }
  if (!deviceListChanged()) return false;
  startScan();
  return true;
}

void MidiController::startScan() {
  m_scanRunning = true;
  m_scanAgain = false;
  closeAll();
  // Assigning to a std::thread that is still joinable ends the program, so the previous worker is
  // joined first. It is at its end by now, because m_scanRunning is cleared only by the result it
  // posts last.
  if (m_scanWorker.joinable()) m_scanWorker.join();
  m_scanWorker = std::thread([this] {
    platform::add_signal_stack();
    const QList<MidiDeviceInfo> devices = scan();
    // The list travels by copy and is applied from the GUI thread's event loop, so the worker does
    // not touch m_present or the scan flags.
    QMetaObject::invokeMethod(
        this, [this, devices] { applyScan(devices); }, Qt::QueuedConnection);
  });
}

QList<MidiDeviceInfo> MidiController::scan() {
  platform::MidiBackend& midi = *m_backends.midi;
  {
    QMutexLocker lock(&m_scanMutex);
    // PortMidi builds its device list when it initialises, so a restart is needed to see new
    // ports. The print is stored right after it, and a change later in the scan therefore still
    // shows as a difference.
    midi.terminate();
    midi.initialize();
    m_storedPrint = fingerprint();
  }

  // Input and output of one device share its ALSA client and port name; a
  // second identical controller is another client and a record of its own.
  QList<MidiDeviceInfo> devices;
  // Runs parallel to devices: keys[n] belongs to devices[n], so a position found in one is valid
  // in the other. HID records are appended only after the keys are no longer needed.
  QList<QPair<int, QString>> keys;
  const QList<platform::MidiPortInfo> ports = midi.ports();
  for (int i = 0; i < ports.size(); ++i) {
    const platform::MidiPortInfo& port = ports[i];
    if (skipped(port)) continue;
    const QPair<int, QString> key(port.client, port.name);
    qsizetype at = keys.indexOf(key);
    if (at < 0) {
      MidiDeviceInfo record;
      record.interface = port.interface;
      record.id.names = {port.name};
      devices.append(record);
      keys.append(key);
      at = devices.size() - 1;
    }
    MidiDeviceInfo& record = devices[at];
    // Client 20, port 1 gives 20 * 256 + 1 = 5121. A backend without client numbers reports a
    // negative client and gets -1.
    const int deviceId = port.client < 0 ? -1 : port.client * 256 + port.port;
    if (port.input) {
      record.hasInput = true;
      record.inputDeviceId = deviceId;
      // The index counts skipped ports too, because it must be the port's position in the
      // backend's own list.
      record.inputPortIndex = i;
    }
    if (port.output) {
      record.hasOutput = true;
      record.outputDeviceId = deviceId;
      record.outputPortIndex = i;
    }
  }

  // Every port pair is asked at once: a silent one costs its ten seconds
  // only once per scan.
  std::vector<std::future<QString>> replies;
  for (const MidiDeviceInfo& record : std::as_const(devices)) {
    const InquiryClock clock = m_backends.clock;
    replies.push_back(std::async(std::launch::async, [&midi, record, clock] {
      if (namesModel(record.id)) sendModelInitSysEx(midi, record.outputPortIndex);
      return identityInquiry(midi, record.inputPortIndex, record.outputPortIndex, clock);
    }));
  }
  // The replies were started in the order of devices, so reply i belongs to record i. get() waits
  // for each, and all tasks are finished before midi goes out of use. HID devices join the list
  // afterwards and are not asked.
  for (size_t i = 0; i < replies.size(); ++i) devices[int(i)].id.sysex = replies[i].get().toUpper();

  for (const platform::HidDeviceInfo& hid : m_backends.hid->enumerate()) {
    MidiDeviceInfo record;
    record.interface = QStringLiteral("HID");
    record.hasInput = true;
    record.hasOutput = true;
    record.id.names = {hid.product};
    record.id.vendorId = hid.vendorId;
    record.id.productId = hid.productId;
    record.id.hid = true;
    record.id.serial = hid.serial;
    record.id.path = hid.path;
    record.inputDeviceId = 0;
    record.outputDeviceId = 0;
    devices.append(record);
  }
  return devices;
}

// m_scanRunning must be cleared before updateDevices(), which opens nothing while it is set. When
// another scan follows, midi_device_changed waits for that one, though m_present already holds
// this result.
void MidiController::applyScan(const QList<MidiDeviceInfo>& devices) {
  m_scanRunning = false;
  m_present = devices;
  if (m_scanAgain && deviceListChanged()) {
    startScan();  // the list changed again while this scan ran
    return;
  }
  m_scanAgain = false;
  updateDevices();
  emit midi_device_changed();
}

void MidiController::receiveMIDIDevChanged() {
  // A started scan announces itself when it is applied.
  if (!scanDevices()) emit midi_device_changed();
}

// Works in three steps: close inputs that are no longer configured, do the same for outputs, then
// open what is left in wanted. Each running input strikes one matching identity from wanted, so
// the last step sees only configured controllers without an input.
void MidiController::updateDevices() {
  QList<console_id> wanted = configuredControllers();
  const auto configured = [](const console_id& id) {
    for (const console_id& c : configuredControllers())
      if (c.matches(id)) return true;
    return false;
  };

  for (qsizetype i = 0; i < m_inputs.size();) {
    if (!configured(m_inputs[i].id)) {
      qCInfo(lcControllers).noquote() << "Controller input closed:" << controllerName(m_inputs[i].id);
      delete m_inputs[i].thread;
      m_inputs.removeAt(i);
      continue;
    }
    for (qsizetype k = 0; k < wanted.size(); ++k) {
      if (wanted[k].matches(m_inputs[i].id)) {
        wanted.removeAt(k);
        break;
      }
    }
    ++i;
  }
  for (qsizetype i = 0; i < m_outputs.size();) {
    if (!configured(m_outputs[i]->id())) {
      delete m_outputs[i];
      m_outputs.removeAt(i);
      continue;
    }
    ++i;
  }
  // Closing is done even during a scan, but opening must wait, since the worker may be restarting
  // the MIDI layer and the port indexes in m_present may be out of date.
  if (m_scanRunning) return;  // the scan's result starts them

  for (const console_id& c : std::as_const(wanted)) {
    const MidiDeviceInfo* device = nullptr;
    for (const MidiDeviceInfo& d : std::as_const(m_present)) {
      if (d.id.matches(c)) {
        device = &d;
        break;
      }
    }
    if (!device) continue;
    // Two configured identities can match the same present device. The exact comparison with the
    // entries already open keeps the second from opening it again.
    bool running = false;
    for (const InputEntry& entry : std::as_const(m_inputs))
      running = running || entry.id == device->id;
    if (device->hasInput && !running) {
      auto* thread = new MidiInputThread(*device, m_backends.midi.get(), m_backends.hid.get());
      connect(thread, &MidiInputThread::send_midi_input, this, &MidiController::send_midi_input);
      // Relayed on the input thread: the engine's connection to the hub
      // then queues each action straight to the engine thread, never
      // through this (GUI) thread.
      connect(thread, &MidiInputThread::send_midi_action, this, &MidiController::send_midi_action,
              Qt::DirectConnection);
      // Each controller is asked for its controls' state once its own
      // input listens.
      const console_id id = device->id;
      // Queued, so this runs on the GUI thread, which owns m_outputs, and after this function has
      // returned, when the output opened further down is already in the list.
      connect(
          thread, &MidiInputThread::midi_input_running, this,
          [this, id] {
            for (MidiOutputDevice* output : std::as_const(m_outputs))
              if (output->id() == id) output->requestControlsUpdate();
          },
          Qt::QueuedConnection);
      // Started only after the connections are made, so no early signal is lost.
      thread->start();
      m_inputs.append({device->id, thread});
      qCInfo(lcControllers).noquote()
          << "Controller input opened:" << controllerName(device->id) << "(" + device->interface + ")";
    }
    bool open = false;
    for (const MidiOutputDevice* output : std::as_const(m_outputs))
      open = open || output->id() == device->id;
    if (device->hasOutput && !open) {
      auto* output = new MidiOutputDevice(*device, m_backends.midi.get(), m_backends.hid.get());
      // Only outputs that opened enter m_outputs, and openOutputs() relies on that.
      if (output->opened()) {
        m_outputs.append(output);
      } else {
        qCWarning(lcControllers).noquote()
            << "Controller output could not be opened:" << controllerName(device->id);
        delete output;
      }
    }
  }
  // The status check is armed once in the hub's life, by the first call that gets past the scan
  // test above.
  if (!m_statusTimerStarted) {
    m_statusTimerStarted = true;
    m_statusTimer.start();
  }
}

void MidiController::closeAll() {
  // Deleting the thread object stops and joins it, so its port or HID handle is released when the
  // loop moves on.
  for (const InputEntry& entry : std::as_const(m_inputs)) delete entry.thread;
  m_inputs.clear();
  qDeleteAll(m_outputs);
  m_outputs.clear();
}

QList<console_id> MidiController::runningInputs() const {
  QList<console_id> ids;
  // The flag is set on the input thread once its device is open, so an input that has just been
  // started may be absent for a moment.
  for (const InputEntry& entry : m_inputs)
    if (entry.thread->opened()) ids.append(entry.id);
  return ids;
}

QList<console_id> MidiController::openOutputs() const {
  QList<console_id> ids;
  for (const MidiOutputDevice* output : m_outputs) ids.append(output->id());
  return ids;
}

// Uses the same registry as the HID input threads, so a caller shares the handle with a running
// input.
int MidiController::openHidDevice(const console_id& id) {
  return HidHandleRegistry::instance().open(*m_backends.hid, id);
}

bool MidiController::closeHidDevice(const console_id& id) {
  return HidHandleRegistry::instance().close(*m_backends.hid, id);
}

// An input thread whose device does not open ends at once but keeps its entry. Entries without a
// running thread are therefore reported as a device in use elsewhere, while an empty list means
// that none is present. One running input is enough for silence.
void MidiController::CheckMidiStatus() {
  QString text;
  if (m_inputs.isEmpty()) {
    text = tr("MIDI input device not present");
  } else {
    bool anyRunning = false;
    for (const InputEntry& entry : std::as_const(m_inputs))
      anyRunning = anyRunning || entry.thread->isRunning();
    if (anyRunning) return;
    text = tr("MIDI input device is being used in another application");
  }
  qCInfo(lcControllers).noquote() << text;
  control_value value;
  value.kind = CV_auto;
  value.text = text;
  emit send_midi_action(UI_midi_status, 0, value);
}

// The open outputs are served directly, then the change is signalled on for other listeners.
void MidiController::received_audio_property_changed(AUDIOEnum property, int channel,
                                                     QVariant value) {
  for (MidiOutputDevice* output : std::as_const(m_outputs))
    output->received_audio_property_changed(property, channel, value);
  emit send_audio_property_changed(property, channel, value);
}

void MidiController::receive_audio_visuals_changed(AUDIOEnum property, int channel,
                                                   QVariant value) {
  for (MidiOutputDevice* output : std::as_const(m_outputs))
    output->receive_audio_visuals_changed(property, channel, value);
  emit send_audio_visuals_changed(property, channel, value);
}

void MidiController::update_all_controls() {
  for (MidiOutputDevice* output : std::as_const(m_outputs)) output->requestControlsUpdate();
}

void MidiController::receive_RAW_midi_message(console_id id, int message) {
  // The message goes to all open outputs that match, not just the first.
  for (MidiOutputDevice* output : std::as_const(m_outputs))
    if (output->id().matches(id)) output->writeShort(message);
}

}  // namespace dj::midi
