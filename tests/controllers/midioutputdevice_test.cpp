/*
 * Checks the bytes a MidiOutputDevice writes when the player's state changes, with fake MIDI and
 * HID backends recording them. In the fixture, open() puts bindings into the mapping store and
 * builds the device over them, state() pushes a property change in, and sent() returns what the
 * MIDI port received since the last call. That read position is shared by a whole test, so
 * messages left unread turn up in the next comparison. The device is handed pointers to both
 * backends and writes again while it closes, so it has to go before they do.
 */
#include "controllers/midioutputdevice.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/appsettings.h"
#include "app/uiactions.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "controllers/mappingstore.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"

namespace {

using dj::MidiBinding;
using dj::midi::MidiOutputDevice;

// A light on "9{channel1} 30": on is 90 30 7f, off 90 30 00.
MidiBinding light(int action, int channel = 1, double value = 0, const QString& output =
                  "9{channel1} 30 {value}") {
  MidiBinding b;
  b.action = action;
  b.channel = channel;
  b.value.kind = dj::CV_set;
  b.value.value = value;
  b.control.name = "light";
  dj::MidiOutputElement out;
  // The output text is a template: the channel and value places are filled when a message is sent,
  // so one binding yields both the on and the off bytes.
  out.message.parse(output);
  b.control.outputs.append(out);
  return b;
}

// toHex gives lower-case digits without separators, so expected strings have to be written as
// "90307f", not "90 30 7F".
QStringList hex(const QList<QByteArray>& written) {
  QStringList out;
  for (const QByteArray& b : written) out << QString::fromLatin1(b.toHex());
  return out;
}

class OutputDevice : public testing::Test {
 protected:
  // The pair 20, 0 is the port's address in the fake backend and is what written() and
  // removePort() take later. The device itself finds the port through index 0 in info, which fits
  // because one port is added.
  void SetUp() override {
    midi.addPort("Deck", 20, 0);
    midi.initialize();
    info.id.names = {"Deck"};
    info.hasOutput = true;
    info.outputPortIndex = 0;
  }
  // The device closes first because closing can still write messages. The mapping store is reached
  // through static calls and outlives the fixture, so the entry is removed to keep one test's
  // bindings out of the next.
  void TearDown() override {
    device.reset();
    dj::midiMappingStore::removeDevice(info.id);
  }
  // Bindings are stored before the device is built, so that it finds them on opening. Reset an
  // earlier device before calling this again: the assignment builds the new one first and destroys
  // the old one afterwards, which would put the old device's closing messages after the new one's
  // opening.
  MidiOutputDevice& open(const QList<MidiBinding>& bindings) {
    dj::midiMappingStore::bindingsFor(info.id) = bindings;
    device = std::make_unique<MidiOutputDevice>(info, &midi, &hid);
    EXPECT_TRUE(device->opened());
    return *device;
  }
  // The backend's list keeps growing, so m_seen marks how far it has been read. With three
  // messages recorded and m_seen at 2, the call returns the third and moves the mark to 3; a
  // second call then returns an empty list.
  QStringList sent() {
    QStringList now = hex(midi.written(20, 0));
    QStringList fresh = now.mid(m_seen);
    m_seen = int(now.size());
    return fresh;
  }
  // Calls the device's slot directly, with no signal or event loop between, so its messages are
  // recorded by the time this returns. The property is the raw number of the enum value.
  void state(int property, int channel, const QVariant& value) {
    device->received_audio_property_changed(dj::AUDIOEnum(property), channel, value);
  }

  // Members are destroyed in reverse order, so device, declared after both backends, goes before
  // them even without TearDown.
  dj::platform::FakeMidiBackend midi;
  dj::platform::FakeHidBackend hid;
  dj::midi::MidiDeviceInfo info;
  std::unique_ptr<MidiOutputDevice> device;
  int m_seen = 0;
};

// kOff expects an off message to be sent, while kNone expects no message at all. Rows for ignored
// input rely on that difference.
const QStringList kOn{"90307f"};
const QStringList kOff{"903000"};
const QStringList kNone{};

// One row per rule: a binding, a state value, what goes to the port.
TEST_F(OutputDevice, EveryRuleOfTheStateTables) {
  dj::AudioCue cue;
  cue.index = 3;
  // Binding value 0 means the selected effect, here effects[2], which is active, so its light goes
  // on. Value 2 means the second place in order, which holds 0, and effects[0] is not active, so
  // that light goes off.
  dj::AUDIOEffects bank;
  bank.effects.resize(3);
  bank.effects[2].active = true;
  bank.order = {2, 0};
  bank.selected = 2;
  // Place 1 now names effect 7 in a list of three. The device has to leave the light alone instead
  // of reading past the list.
  dj::AUDIOEffects badOrder = bank;
  badOrder.order = {7};
  // Pad 1 records and pad 2 plays and loops. A light reaches a pad by its value, or the selected
  // pad with value 0. Channel 1002 still belongs to deck 1, while 2002 belongs to another deck and
  // gets nothing; value 5 is past the two entries and gets nothing either.
  dj::AUDIOSamples pads;
  pads.entries.resize(2);
  pads.entries[0].pad = 1;
  pads.entries[1].pad = 2;
  pads.entries[1].playing = true;
  pads.entries[1].loop = true;
  pads.entries[0].recording = true;
  pads.selected = 2;
  // This loop is 4 beats long, so the light for 4 goes on and the one for 8 goes off. The second
  // loop has a start but no length: loop in is lit, yet the toggle stays off.
  dj::AUDIOLoop loop;
  loop.startSeconds = 1;
  loop.lengthSeconds = 2;
  loop.lengthBeats = 4;
  dj::AUDIOLoop noLoop;
  noLoop.startSeconds = 1;
  noLoop.lengthSeconds = 0;
  // Steps are counted from 1 in bindings and from 0 here, so index 4 answers to the light with
  // value 5.
  dj::AUDIOArrangerSampleConfig row;
  row.steps[4] = true;
  // The same payload turns the light whose control is named HP_Mix on and the one named HP_Cue
  // off, so for this property the control's name decides as well as the action.
  dj::AudioProp prop;
  prop.value = 32766;
  dj::AudioProp fader;
  fader.value = 2;
  dj::AudioRecord recording;
  recording.recording = 1;
  // A panel light needs every name in its list to be visible. "mixer;browser^x" passes, with the
  // part after ^ left out of the comparison, while "mixer;fx" fails because fx is not shown.
  dj::Panel_info panels;
  panels.visible_panels = {"mixer", "browser"};
  dj::AUDIOEffectBankActivationStatus banks;
  banks.active = {false, true};
  const auto v = [](auto x) { return QVariant::fromValue(x); };

  // Rows that need another binding field than light() sets build it in a lambda called on the
  // spot. A row expecting kOff also shows that a new device sends the first off message, although
  // the light was never on.
  const struct {
    const char* name;
    MidiBinding binding;
    int property;
    int channel;
    QVariant value;
    QStringList expected;
  } rows[] = {
      {"cue set", light(dj::UI_hot_cue, 1, 3), 6, 1, v(cue), kOn},
      {"other cue set", light(dj::UI_hot_cue, 1, 2), 6, 1, v(cue), kNone},
      {"cue removed", light(dj::UI_hot_cue, 1, 3), 7, 1, 3, kOff},
      {"cueing", light(dj::UI_cue_stop), 9, 1, true, kOn},
      {"loaded: transport off", light(dj::UI_play), 10, 1, QString("/a.mp3"), kOff},
      {"unloaded: hot cue off", light(dj::UI_hot_cue, 1, 2), 54, 1, 2, kOff},
      {"playing: play on", light(dj::UI_play_pause), 11, 1, true, kOn},
      {"playing: pause off", light(dj::UI_pause), 11, 1, true, kOff},
      {"paused: pause on", light(dj::UI_pause), 12, 1, 1, kOn},
      {"paused: play off", light(dj::UI_play), 12, 1, 1, kOff},
      {"at start: stop on", light(dj::UI_stop), 13, 1, 1, kOn},
      {"at start: play off", light(dj::UI_play_pause), 13, 1, 1, kOff},
      {"select", light(dj::UI_select), 21, 1, 1, kOn},
      {"key lock", light(dj::UI_toggle_keylock), 24, 1, true, kOn},
      {"pitch reset running", light(dj::UI_pitch_reset), 29, 1, 0, kOn},
      {"pitch reset ended", light(dj::UI_pitch_reset), 30, 1, 0, kOff},
      {"kill bass", light(dj::UI_kill_bass), 35, 1, true, kOn},
      {"kill mid", light(dj::UI_kill_medium), 36, 1, false, kOff},
      {"kill high", light(dj::UI_kill_high), 37, 1, 1, kOn},
      {"reverse", light(dj::UI_reverse), 52, 1, 1, kOn},
      {"scratch mode", light(dj::UI_scratch_mode), 76, 1, 0, kOff},
      {"recorder", light(dj::UI_record), 49, 1, v(recording), kOn},
      {"HP_Mix", [&] { auto b = light(dj::UI_headphone_mix); b.control.name = "HP_Mix"; return b; }(),
       56, 1, v(prop), kOn},
      {"HP_Cue", [&] { auto b = light(dj::UI_headphone_mix); b.control.name = "HP_Cue"; return b; }(),
       56, 1, v(prop), kOff},
      {"sequencer running", light(dj::UI_play, 1), 63, 1, true, kOn},
      {"sequencer step 5", light(dj::UI_play, 1, 5), 65, 1, v(row), kOn},
      {"sequencer step 17", light(dj::UI_play, 1, 17), 65, 1, v(row), kNone},
      {"headphone cue", light(dj::UI_pfl_select), 69, 1, true, kOn},
      {"browser view on", light(dj::UI_browser_folder_files, 1, 1), 78, 1, 4.0, kOn},
      {"browser view off", light(dj::UI_browser_folder_files, 1, 1), 78, 1, 3.0, kOff},
      {"beat", light(dj::UI_track_beat, 1, 2), 80, 1, qint64(6), kOn},
      {"condition one", light(dj::UI_condition_one), 81, 1, true, kOn},
      {"condition eight", light(dj::UI_condition_eight), 88, 1, true, kOn},
      {"pitch bend up", [&] { auto b = light(dj::UI_pitch_bend); b.value.kind = dj::CV_increment; return b; }(),
       94, 1, 0.5, kOn},
      {"pitch bend down, rising", [&] { auto b = light(dj::UI_pitch_bend); b.value.kind = dj::CV_decrement; return b; }(),
       94, 1, 0.5, kNone},
      {"pitch bend rest", light(dj::UI_pitch_bend), 94, 1, 0.0, kOff},
      {"smart cue", light(dj::UI_smart_cue), 95, 1, true, kOn},
      {"panels shown", [&] { auto b = light(dj::UI_show_panel); b.value.text = "mixer;browser^x"; return b; }(),
       97, 1, v(panels), kOn},
      {"panel hidden", [&] { auto b = light(dj::UI_show_panel); b.value.text = "mixer;fx"; return b; }(),
       97, 1, v(panels), kOff},
      {"macro panel", light(dj::UI_toggle_macro_fx_panel), 106, 1, true, kOn},
      {"macro panel disabled", light(dj::UI_disable_macro_fx_panel), 106, 1, true, kOff},
      {"pass filter", light(dj::UI_toggle_pass_filter), 109, 1, true, kOn},
      {"panel menu", light(dj::UI_panel_select_menu), 110, 1, 3, kOn},
      {"key", light(dj::UI_toggle_key), 113, 1, true, kOn},
      // Sampler, effect, loop and sync.
      {"selected effect", light(dj::UI_toggle_effect, 1, 0), 44, 1, v(bank), kOn},
      {"effect at 2", light(dj::UI_effect_select, 1, 2), 44, 1, v(bank), kOff},
      {"order past the list", light(dj::UI_toggle_effect, 1, 1), 44, 1, v(badOrder), kNone},
      {"pad 2 playing", light(dj::UI_sample_play, 1002, 2), 45, 1, v(pads), kOn},
      {"pad of another deck", light(dj::UI_sample_play, 2002, 2), 45, 1, v(pads), kNone},
      {"selected pad", light(dj::UI_sample_play_now, 1, 0), 45, 1, v(pads), kOn},
      {"pad past the count", light(dj::UI_sample_play, 1, 5), 45, 1, v(pads), kNone},
      {"pad loop", light(dj::UI_sample_loop, 1001, 1), 45, 1, v(pads), kOff},
      {"pad record", light(dj::UI_sample_record, 1001, 1), 45, 1, v(pads), kOn},
      {"loop 4", light(dj::UI_loop, 1, 4), 50, 1, v(loop), kOn},
      {"loop 8", light(dj::UI_loop, 1, 8), 50, 1, v(loop), kOff},
      {"loop in", light(dj::UI_loop_in), 50, 1, v(noLoop), kOn},
      {"loop out", light(dj::UI_loop_out), 50, 1, v(loop), kOn},
      {"loop toggle", light(dj::UI_loop_toggle), 50, 1, v(noLoop), kOff},
      {"loop length", light(dj::UI_loop_length), 50, 1, v(loop), kNone},
      {"sync", light(dj::UI_sync), 93, 1, true, kOn},
      {"bank 2 active", light(dj::UI_sample_loop, 1, 2), 99, 1, v(banks), kOn},
      // The mixer, on any channel.
      {"bass fader at 2", light(dj::UI_bassfader, 1, 2), 18, 0, v(fader), kOn},
      {"mid fader elsewhere", light(dj::UI_mediumfader, 1, 1), 19, 0, v(fader), kOff},
      {"high fader", light(dj::UI_highfader, 1, 2), 20, 0, v(fader), kOn},
      {"mic on", light(dj::UI_mic_start_stop), 58, 0, true, kOn},
      {"mic stop", light(dj::UI_mic_stop), 58, 0, true, kOff},
      // Wrong payloads change nothing.
      {"cue as int", light(dj::UI_hot_cue, 1, 3), 6, 1, 3, kNone},
      {"flag as text", light(dj::UI_pfl_select), 69, 1, QString("yes"), kNone},
      {"empty payload", light(dj::UI_reverse), 52, 1, QVariant(), kNone},
      {"another deck", light(dj::UI_play_pause, 2), 11, 1, true, kNone},
  };
  // Each row gets a new device, so no remembered light state passes from one row to the next. The
  // device is reset before the following open(), and the bare sent() calls drop what opening and
  // closing wrote.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open({r.binding});
    sent();
    state(r.property, r.channel, r.value);
    EXPECT_EQ(sent(), r.expected);
    device.reset();
    sent();
  }
}

// The device remembers what it last sent, so 200 equal changes give one message. The settings
// signal reloads the bindings and forgets that state, which makes the same value go out again,
// with no off message in between.
TEST_F(OutputDevice, OnlyChangesAreSentUntilTheBindingsReload) {
  open({light(dj::UI_play_pause)});
  for (int i = 0; i < 200; ++i) state(11, 1, true);
  EXPECT_EQ(sent(), kOn);
  emit dj::app_settings::instance().settings_changed(Settings_Midi);
  state(11, 1, true);
  EXPECT_EQ(sent(), kOn);
  device.reset();  // every light off
  EXPECT_EQ(sent(), kOff);
}

// Selection is the case where a change on another channel matters: selecting deck 2 has to turn
// off the light bound to deck 1.
TEST_F(OutputDevice, OneSelectedDeck) {
  open({light(dj::UI_select, 1)});
  state(21, 1, 1);
  state(21, 2, 2);
  EXPECT_EQ(sent(), (QStringList{"90307f", "903000"}));
}

TEST_F(OutputDevice, HotCueLightsOnSetAndRenameAndGoesOffOnRemoval) {
  open({light(dj::UI_hot_cue, 1, 3)});
  dj::AudioCue cue;
  cue.index = 3;
  state(6, 1, QVariant::fromValue(cue));
  state(7, 1, 3);
  cue.name = "drop";
  state(6, 1, QVariant::fromValue(cue));
  EXPECT_EQ(sent(), (QStringList{"90307f", "903000", "90307f"}));
}

// The device works on its own copy of the bindings. A loop of 0.5 beats makes its value 4, while
// the stored mapping keeps the user's 16.
TEST_F(OutputDevice, LoopLengthChangesOnlyTheDevicesCopy) {
  open({light(dj::UI_loop_length, 1, 16)});
  dj::AUDIOLoop loop;
  loop.lengthSeconds = 1;
  loop.lengthBeats = 0.5;
  state(50, 1, QVariant::fromValue(loop));
  EXPECT_EQ(device->outputBindings()[0].value.value, 4);
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(info.id)[0].value.value, 16);
}

TEST_F(OutputDevice, ALevelLightFollowsTheMeanOfFourValues) {
  MidiBinding level = light(dj::UI_level, 1);
  level.value.kind = dj::CV_range;
  level.value.range_min = 0.25f;
  level.value.range_max = 1.0f;
  open({level});
  const auto meter = [this](float deck1) {
    dj::VisualsSource v;
    v.levelLeft[0] = deck1;  // the fourth float
    device->receive_audio_visuals_changed(dj::AUDIOEnum(0), 0, QVariant::fromValue(v));
  };
  meter(0.8f);  // mean 0.2
  EXPECT_EQ(sent(), kOff);
  meter(0.4f);  // 0.3
  EXPECT_EQ(sent(), kOn);
  meter(0.0f);
  meter(0.0f);
  meter(0.0f);  // 0.1
  EXPECT_EQ(sent(), kOff);
  device->receive_audio_visuals_changed(dj::AUDIOEnum(0), 0, QVariant(1.0));  // not a meter
  EXPECT_EQ(sent(), kNone);
}

// The third byte of the identity reply gives the base channel, and 7F leaves it at -1. The
// template's channel is then an offset: {channel2} is 1, so base 5 gives 5 + 1 = 6 and status 96,
// and without a base it is 91.
TEST_F(OutputDevice, BaseChannelAndUpdateRequest) {
  const struct {
    QString sysex;
    int base;
    QStringList light;
    QString update;
  } rows[] = {
      {"", -1, {"91307f"}, "b07f7f"},                       // "{channel2}" is channel 2
      {"F07E050602", 5, {"96307f"}, "b57f7f"},              // base 5, offset 1
      {"F07E7F0602", -1, {"91307f"}, "b07f7f"},             // all channels: none
  };
  for (const auto& row : rows) {
    info.id.sysex = row.sysex;
    open({light(dj::UI_play, 1, 0, "9{channel2} 30 {value}")});
    EXPECT_EQ(device->baseChannel(), row.base);
    sent();
    state(11, 1, true);
    EXPECT_EQ(sent(), row.light);
    device->requestControlsUpdate();
    device->requestControlsUpdate();  // once
    EXPECT_EQ(sent(), QStringList{row.update});
    device.reset();
    sent();
  }
}

// The two messages differ in one byte, 01 for on and 00 for off, and an empty id still yields the
// full 15 bytes. The device is opened without bindings so that no light message mixes with these.
TEST_F(OutputDevice, MakerFeedback) {
  EXPECT_EQ(dj::midi::makerFeedbackSysEx("0C", true).toHex(), "f07d00000c020a00000001000000f7");
  EXPECT_EQ(dj::midi::makerFeedbackSysEx("0C", false).toHex(), "f07d00000c020a00000000000000f7");
  EXPECT_EQ(dj::midi::makerFeedbackSysEx("", true).size(), 15);
  // A controller of the maker hears "on" when opened and "off" when closed.
  info.id.sysex = "F07E0006027D000002000C0001000000F7";
  open({});
  device.reset();
  EXPECT_EQ(sent(), (QStringList{"f07d00000c020a00000001000000f7", "f07d00000c020a00000000000000f7"}));
}

TEST_F(OutputDevice, HidBitsAndReports) {
  hid.addDevice({"/dev/hidraw0", 1, 2, "", "Pad"});
  // Clearing the id drops the MIDI name from SetUp; the fields set next match the device added to
  // the fake HID backend.
  info.id = {};
  info.id.names = {"Pad"};
  info.id.hid = true;
  info.id.vendorId = 1;
  info.id.productId = 2;
  info.id.path = "/dev/hidraw0";
  const auto hidLight = [](int action, int offset, int length, int reportLength) {
    MidiBinding b;
    b.action = action;
    b.channel = 1;
    dj::MidiOutputElement out;
    out.report.setReportId(5);
    out.report.setReportLength(reportLength);
    out.report.setBitOffset(offset);
    out.report.setMessageLength(length);
    b.control.outputs.append(out);
    return b;
  };
  // Bit offsets count from the report id byte: 11 is byte 1, bit 3, which is 08. The three
  // bindings share report id 5 and so one buffer, sized for the longest of them, which is why the
  // first write is already 4096 bytes long although its own binding asks for 3.
  open({hidLight(dj::UI_play_pause, 11, 1, 3), hidLight(dj::UI_pause, 16, 2, 100000),
        hidLight(dj::UI_sync, 9000000, 1, 3)});
  state(11, 1, true);  // play on (bit 3 of byte 1), pause off (length 2: nothing)
  state(93, 1, true);  // past the report: nothing changes
  const QList<QByteArray> written = hid.written("/dev/hidraw0");
  ASSERT_EQ(written.size(), 3);
  EXPECT_EQ(written[0].size(), 4096);  // kept to 4,096 bytes
  EXPECT_EQ(written[0].left(3).toHex(), "050800");
  EXPECT_EQ(written[1].left(3).toHex(), "050800");
  EXPECT_EQ(written[2].left(3).toHex(), "050800");
  state(12, 1, 1);  // paused: play off
  EXPECT_EQ(hid.written("/dev/hidraw0").last().left(3).toHex(), "050000");
}

// The port disappears after opening, so the light change, the update request and the closing all
// write to a port that is gone. The test passes if none of them crashes or throws.
TEST_F(OutputDevice, AVanishedPortFailsQuietly) {
  open({light(dj::UI_play_pause)});
  midi.removePort(20, 0);
  state(11, 1, true);
  device->requestControlsUpdate();
  device.reset();
  SUCCEED();
}

}  // namespace
