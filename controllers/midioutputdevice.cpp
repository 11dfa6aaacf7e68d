/*
 * Opens one controller's output and turns engine state into light messages. The constructor opens
 * the port and loads the bindings, which are reloaded whenever the MIDI settings change. State
 * changes run through the rule tables and level changes through a short moving average; both end
 * in sendOutputState(), which drops repeats by the binding's lastState and writes a HID report or
 * a short MIDI message. A handle of -1 means nothing is open, and every write path checks for it.
 */
#include "controllers/midioutputdevice.h"

#include <algorithm>
#include <cstring>

#include "app/appsettings.h"
#include "app/uiactions.h"
#include "audio/records/enginerecords.h"
#include "controllers/hidhandleregistry.h"
#include "controllers/identityinquiry.h"
#include "controllers/mappingstore.h"
#include "controllers/outputrules.h"
#include "platform/controllers/hidbackend.h"
#include "platform/controllers/midibackend.h"

namespace dj::midi {

namespace {

// HID output reports are kept to this size, whatever a mapping says.
constexpr int kMaxReportBytes = 4096;

bool listed(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The model text "1C" gives byte 0x1C; text that is no hexadecimal number falls back to 0x0B, as
// empty text does. The mask with 0x7F keeps the byte a legal SysEx data byte, whose top bit must
// be clear.
QByteArray makerFeedbackSysEx(const QString& model, bool on) {
  bool ok = false;
  const int modelByte = model.isEmpty() ? 0x0B : model.toInt(&ok, 16);
  QByteArray bytes;
  bytes.append(char(0xF0));
  for (unsigned char b : kMakerId) bytes.append(char(b));
  bytes.append(char((model.isEmpty() || ok ? modelByte : 0x0B) & 0x7F));
  bytes.append(char(0x02));
  bytes.append(char(0x0A));
  bytes.append(3, char(0));
  bytes.append(char(on ? 1 : 0));
  bytes.append(3, char(0));
  bytes.append(char(0xF7));
  return bytes;
}

MidiOutputDevice::MidiOutputDevice(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                                   platform::HidBackend* hid)
    : m_device(device), m_midi(midi), m_hid(hid) {
  if (m_device.id.hid) {
    // HID handles come from the shared registry, so they must also be given back through it and
    // not closed on the back end.
    m_handle = m_hid ? HidHandleRegistry::instance().open(*m_hid, m_device.id) : -1;
  } else if (m_midi) {
    m_handle = m_midi->openOutput(m_device.outputPortIndex);
    // The reply's device id is the base channel; "all channels" (7F) and
    // other ids above the sixteen channels are none, so "{channelk}" stays
    // on channel k.
    m_baseChannel = identityChannel(m_device.id.sysex);
    QString model;
    if (opened() && makerController(&model))
      m_midi->writeSysEx(m_handle, makerFeedbackSysEx(model, true));
  }
  // Called directly once, because the signal connected below only reports later changes.
  midi_settings_changed(Settings_Midi);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &MidiOutputDevice::midi_settings_changed);
}

MidiOutputDevice::~MidiOutputDevice() {
  if (m_handle < 0) return;
  // Lights go off while the handle is still open; bindings whose lastState is already 0 are
  // skipped.
  for (MidiBinding& binding : m_outputBindings) sendOutputState(false, binding);
  if (m_device.id.hid) {
    HidHandleRegistry::instance().close(*m_hid, m_device.id);
  } else {
    QString model;
    if (makerController(&model)) m_midi->writeSysEx(m_handle, makerFeedbackSysEx(model, false));
    m_midi->close(m_handle);
  }
}

bool MidiOutputDevice::makerController(QString* model) const {
  const QString& sysex = m_device.id.sysex;
  // The length test guarantees that both model characters at positions 20 and 21 exist. *model is
  // written only on success.
  if (sysex.size() <= 21 || sysex.mid(10, 6).toUpper() != makerIdText()) return false;
  *model = sysex.mid(20, 2);
  return true;
}

void MidiOutputDevice::writeShort(int message) {
  if (m_handle >= 0 && !m_device.id.hid) m_midi->writeShort(m_handle, message);
}

void MidiOutputDevice::midi_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_Midi) return;
  const QList<MidiBinding> stored = midiMappingStore::contains(m_device.id)
                                        ? midiMappingStore::bindingsFor(m_device.id)
                                        : QList<MidiBinding>();
  m_outputBindings.clear();
  m_levelBindings.clear();
  QHash<int, int> lengths;
  for (const MidiBinding& binding : stored) {
    // A level binding with outputs lands in both lists as two copies, each tracking its own
    // lastState.
    if (binding.action == UI_level) m_levelBindings.append(binding);
    if (binding.control.outputs.isEmpty()) continue;
    m_outputBindings.append(binding);
    for (const MidiOutputElement& output : binding.control.outputs) {
      const int id = output.report.reportId();
      // The id has to fit into the single byte at the front of the report.
      if (id < 0 || id > 255) continue;
      // Outputs sharing a report id share one buffer, sized for the longest: lengths 8 and 12 give
      // 12 bytes.
      lengths[id] =
          std::max(lengths.value(id), std::clamp(output.report.reportLength(), 0, kMaxReportBytes));
    }
  }
  m_reports.clear();
  if (m_device.id.hid) {
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it) {
      QByteArray report(it.value(), '\0');
      if (!report.isEmpty()) report[0] = char(it.key());
      m_reports.insert(it.key(), report);
    }
  }
}

// Takes the binding by reference, because lastState must persist in the caller's list for repeats
// to be recognised.
void MidiOutputDevice::sendOutputState(bool on, MidiBinding& binding) {
  const int state = on ? 1 : 0;
  if (binding.lastState == state || binding.control.outputs.isEmpty() || m_handle < 0) return;
  const int index =
      std::clamp(binding.control.defaultOutput, 0, int(binding.control.outputs.size()) - 1);
  const MidiOutputElement& output = binding.control.outputs.at(index);
  // Recorded before the checks below, so an output that can't be written isn't tried again for the
  // same state.
  binding.lastState = state;

  if (m_device.id.hid) {
    const HidMessage& field = output.report;
    auto it = m_reports.find(field.reportId());
    if (it == m_reports.end() || it->isEmpty()) return;
    // Bit offset 19 is bit 3 of byte 2, mask 0x08. Only that bit changes in the stored report, so
    // the other lights in it keep their state when the whole report is written.
    const qint64 byte = field.bitOffset() / 8;
    if (field.messageLength() == 1 && field.bitOffset() >= 0 && byte < it->size()) {
      const char bit = char(1 << (field.bitOffset() % 8));
      (*it)[byte] = on ? char((*it)[byte] | bit) : char((*it)[byte] & ~bit);
    }
    m_hid->write(m_handle, *it);
    return;
  }

  if (!output.message.valid()) return;
  int message = output.message.message();
  const int offset = output.message.channelOffset();
  if (offset != -1) {
    // Base channel 2 with offset 1 gives channel 3; without a base the offset is the channel. A
    // result outside 0 to 15 leaves the message's own channel nibble.
    const int channel = m_baseChannel >= 0 ? m_baseChannel + offset : offset;
    if (channel >= 0 && channel <= 15) message = (message & ~0xF) | channel;
  }
  // Data 2 is replaced whatever the template held: 0x0007B3 is sent as 0x7F07B3 for on and
  // unchanged for off.
  message = (message & 0xFFFF) | ((on ? 0x7F : 0x00) << 16);
  m_midi->writeShort(m_handle, message);
}

void MidiOutputDevice::requestControlsUpdate() {
  if (m_device.id.hid || m_handle < 0 || m_updateRequested) return;
  m_updateRequested = true;
  MidiMessage update;
  // Parses to 0x007FB0 with offset 0. Base channel 2 makes it 0x7F7FB2; with no base the nibble
  // stays 0 and 0x7F7FB0 goes out.
  update.parse(QStringLiteral("B{channel1}7F{value}"));
  int message = update.message();
  int channel = m_baseChannel;
  if (update.channelOffset() > 0) channel += update.channelOffset();
  if (channel >= 0 && channel <= 15) message = (message & ~0xF) | channel;
  message = (message & 0xFFFF) | (0x7F << 16);
  m_midi->writeShort(m_handle, message);
}

// Runs every row that lists both the state and the binding's action, in table order, so several
// rows may act on one value. A rule without a result leaves the light alone, which is different
// from switching it off.
void MidiOutputDevice::applyRows(MidiBinding& binding, int property, int channel,
                                 const QVariant& value, bool deck, bool unit) {
  const auto apply = [&](std::span<const OutputRow> rows) {
    for (const OutputRow& row : rows) {
      if (!listed(row.states, property)) continue;
      if (!row.actions.empty() && !listed(row.actions, binding.action)) continue;
      if (const std::optional<bool> state = row.rule(binding, channel, value))
        sendOutputState(*state, binding);
    }
  };
  if (deck) apply(deckStateRows());
  if (unit) apply(unitStateRows());
  apply(mixerStateRows());
}

void MidiOutputDevice::received_audio_property_changed(AUDIOEnum property, int channel,
                                                       QVariant value) {
  for (MidiBinding& binding : m_outputBindings) {
    // Deck rows need the binding's own channel, unit rows follow unitRowsApply(), and mixer rows
    // run for any channel.
    const bool own = binding.channel == channel;
    // Only one deck is selected: the other deck's select light goes off.
    if (!own && property == AUDIO_ACTIVE_DECK && binding.action == UI_select)
      sendOutputState(false, binding);
    applyRows(binding, property, channel, value, own, unitRowsApply(binding, channel));
  }
}

void MidiOutputDevice::receive_audio_visuals_changed(AUDIOEnum, int, QVariant value) {
  // The raw copy below is only meaningful when the payload really is a VisualsSource.
  if (value.userType() != qMetaTypeId<VisualsSource>()) return;
  float floats[9];
  std::memcpy(floats, value.constData(), sizeof floats);
  // Deck 1's level is the fourth float, deck 2's the seventh.
  const float levels[2] = {floats[3], floats[6]};
  float averages[2] = {0, 0};
  for (int d = 0; d < 2; ++d) {
    Meter& meter = m_meters[size_t(d)];
    // Each meter is a ring of the last four levels, stored as quarters, so their sum is the
    // average: 0.8, 0.4, 0.4 and 0 give 0.4. Empty slots count as zero, so a first level of 0.8
    // gives 0.2.
    meter.recent[size_t(meter.next)] = levels[d] * 0.25f;
    meter.next = (meter.next + 1) % 4;
    float sum = 0;
    for (float x : meter.recent) sum += x;
    averages[d] = std::min(sum, 1.0f);
  }
  for (MidiBinding& binding : m_levelBindings) {
    if (binding.control.outputs.isEmpty()) continue;
    if (binding.channel != 1 && binding.channel != 2) continue;
    const float average = averages[binding.channel - 1];
    // The lower bound is excluded and the upper included, so adjoining ranges never light
    // together: at 0.5, the range 0.25 to 0.5 is on and 0.5 to 0.75 is off.
    sendOutputState(binding.value.range_min < average && average <= binding.value.range_max,
                    binding);
  }
}

}  // namespace dj::midi
