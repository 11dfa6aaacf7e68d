// A HID controller's reports against a fixed set of fields: buttons of one
// bit, bytes, 16- and 32-bit values, a relative wheel, a field of another
// report id and one that lies beyond any normal report. Every action the
// evaluator hands on carries a number.
//
// Input: records of a length byte and that many report bytes (the first the
// report id); a length of 0 is a tick.

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "controllers/inputevaluator.h"
#include "controllers/mappingrecords.h"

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

dj::MidiBinding field(int action, int type, int id, int offset, int length, int min = 0,
                      int max = 127) {
  dj::MidiBinding b;
  b.action = action;
  b.channel = 1;
  b.value.kind = dj::CV_auto;
  dj::MidiInputElement in;
  in.type = type;
  in.min = min;
  in.max = max;
  in.report.setReportId(id);
  in.report.setBitOffset(offset);
  in.report.setMessageLength(length);
  b.control.inputs.append(in);
  return b;
}

QList<dj::MidiBinding> makeBindings() {
  QList<dj::MidiBinding> list;
  list << field(dj::UI_play_pause, dj::MidiToggle, 1, 11, 1, 0, 8)
       << field(dj::UI_cue_play, dj::MidiPadInterval, 1, 8, 8)
       << field(dj::UI_crossfader, dj::MidiInterval, 1, 24, 16, 0, 65535)
       << field(dj::UI_pitch, dj::MidiInterval, 2, 8, 32, -5, 1000)
       << field(dj::UI_master_volume, dj::MidiInterval, 1, 13, 7)
       << field(dj::UI_headphone_volume, dj::MidiInterval, 3, 8000, 8);
  dj::MidiBinding wheel = field(dj::UI_scratch, dj::MidiInterval, 1, 16, 8, 0, 255);
  wheel.control.inputs[0].incremental = true;
  dj::setHidIncrementalBytes(&wheel.control.inputs[0]);
  dj::MidiBinding inverted = field(dj::UI_mic_volume, dj::MidiInterval, 2, 40, 4, 0, 15);
  inverted.control.inputs[0].inverted = true;
  list << wheel << inverted;
  return dj::midi::InputEvaluator::inputBindings(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QList<dj::MidiBinding> bindings = makeBindings();
  if (size < 1) return 0;
  CheckingSink sink;
  dj::midi::InputEvaluator evaluator(&sink);
  evaluator.setBindings(bindings);
  const bool learn = data[0] & 1;
  for (size_t i = 1; i < size;) {
    const size_t length = data[i++];
    if (length == 0) {
      evaluator.tick();
      continue;
    }
    const size_t n = std::min(length, size - i);
    evaluator.hidReport(data + i, int(n), learn);
    const QByteArray report(reinterpret_cast<const char*>(data + i), qsizetype(n));
    for (const dj::MidiBinding& b : bindings) evaluator.hidFieldValue(b.control.inputs[0], report);
    i += n;
  }
  return 0;
}
