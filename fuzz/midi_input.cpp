// A controller's MIDI input: any sequence of messages, reads and ticks,
// against the factory mapping's bindings plus one binding of each kind of
// control. Every action the evaluator hands on carries a number.
//
// Input: byte 0 the base channel (low nibble) and learn mode (bit 4), then
// records of four bytes: an operation (0..1 a message, 2 the end of a read,
// 3 a tick), then status, data 1, data 2.

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/consoleid.h"
#include "controllers/controllermapping.h"
#include "controllers/inputevaluator.h"
#include "controllers/mappingrecords.h"
#include "controllers/midimessage.h"
#include "fuzz/fuzzhome.h"
#include "platform/controllers/midibackend.h"

namespace {

struct CheckingSink : dj::midi::InputSink {
  void action(dj::UIActionEnum action, int, const dj::control_value& value) override {
    if (std::isfinite(value.value)) return;
    std::fprintf(stderr, "action %d with value %f\n", int(action), value.value);
    std::abort();
  }
  void rawInput(qint32, qint32) override {}
  void learned(qint32) override {}
};

dj::MidiBinding binding(int action, const QString& input, int type, const QString& lsb = {}) {
  dj::MidiBinding b;
  b.action = action;
  b.channel = 1;
  b.value.kind = dj::CV_auto;
  dj::MidiInputElement in;
  in.type = type;
  in.message.parse(input);
  b.control.inputs.append(in);
  if (!lsb.isEmpty()) {
    dj::MidiLsbElement low;
    low.message.parse(lsb);
    b.control.lsbInputs.append(low);
  }
  return b;
}

QList<dj::MidiBinding> makeBindings() {
  dj::fuzz::startApplication();
  const QString home = dj::fuzz::startApplication();
  dj::console_id device;
  device.names << "factory";
  dj::ControllerMapping mapping(device, {home + "/user", home + "/factory"});
  // The build tree's copy of the factory layout, beside the target's folder
  // (<build>/fuzz).
  const QString factory = QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/orvato/midi/Generic two-deck controller.xml");
  if (!QFileInfo::exists(factory)) qFatal("no factory mapping at %s", qPrintable(factory));
  mapping.load(factory, false);
  QList<dj::MidiBinding> list = mapping.bindings();
  list << binding(dj::UI_play_pause, "9{channel1} 30 {value}", dj::MidiToggle)
       << binding(dj::UI_cue_play, "9{channel2} 31 {value}", dj::MidiPadInterval)
       << binding(dj::UI_crossfader, "B0 0D {value}", dj::MidiInterval, "B0 2D {value}")
       << binding(dj::UI_master_volume, "B{channel1} 07 {value}", dj::MidiInterval);
  dj::MidiBinding wheel = binding(dj::UI_scratch, "B0 10 {value}", dj::MidiInterval);
  wheel.control.inputs[0].incremental = true;
  wheel.control.inputs[0].incrementStep = 1;
  wheel.control.inputs[0].incrementFar = 63;
  wheel.control.inputs[0].decrementStep = 127;
  wheel.control.inputs[0].decrementFar = 64;
  dj::MidiBinding inverted = binding(dj::UI_pitch, "E{channel1} {value}", dj::MidiInterval);
  inverted.control.inputs[0].inverted = true;
  inverted.control.inputs[0].min = 10;
  inverted.control.inputs[0].max = 100;
  dj::MidiBinding temporary = binding(dj::UI_play_pause, "8{channel1} 30 {value}", dj::MidiToggle);
  temporary.value = dj::parse_control_value("temporary");
  list << wheel << inverted << temporary;
  return dj::midi::InputEvaluator::inputBindings(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QList<dj::MidiBinding> bindings = makeBindings();
  if (size < 1) return 0;
  CheckingSink sink;
  dj::midi::InputEvaluator evaluator(&sink, data[0] & 0x0F);
  evaluator.setBindings(bindings);
  const bool learn = data[0] & 0x10;
  std::vector<dj::platform::MidiEvent> read;
  const auto flush = [&] {
    evaluator.midiEvents(read.data(), int(read.size()), learn);
    read.clear();
  };
  for (size_t i = 1; i + 4 <= size; i += 4) {
    switch (data[i] & 3) {
      case 2:
        flush();
        break;
      case 3:
        evaluator.tick();
        break;
      default:
        read.push_back({qint32(data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16), qint32(i)});
        if (int(read.size()) == dj::midi::InputEvaluator::kMaxEventsPerRead) flush();
        break;
    }
  }
  flush();
  evaluator.tick();
  return 0;
}
