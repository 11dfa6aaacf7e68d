#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "controllers/inputevaluator.h"

namespace {

struct Counter : dj::midi::InputSink {
  void action(dj::UIActionEnum a, int, const dj::control_value&) override {
    if (a != dj::UI_midi_signal) ++actions;
  }
  void rawInput(qint32, qint32) override {}
  void learned(qint32) override {}
  int actions = 0;  // the feeding thread's own
};

dj::MidiBinding button(int note) {
  dj::MidiBinding b;
  b.action = dj::UI_play_pause;
  b.channel = 1;
  dj::MidiInputElement in;
  in.message.parse(QString("90 %1 {value}").arg(note, 2, 16, QChar('0')));
  b.control.inputs.append(in);
  return b;
}

// The settings slot replaces the bindings on the GUI thread while the input
// thread evaluates: every event sees one whole list, old or new.
TEST(InputEvaluatorThreads, BindingsSwapWhileEventsArrive) {
  Counter sink;
  dj::midi::InputEvaluator eval(&sink);
  const QList<dj::MidiBinding> a{button(0x30)};
  const QList<dj::MidiBinding> b{button(0x30), button(0x31)};
  eval.setBindings(a);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    const dj::platform::MidiEvent events[] = {{dj::MidiMessage::swapByteOrder(0x90307F), 0},
                                              {dj::MidiMessage::swapByteOrder(0x90317F), 0}};
    do {
      eval.midiEvents(events, 2, false);
      eval.tick();
    } while (!done.load());
  });
  for (int i = 0; i < 1000; ++i) eval.setBindings(i % 2 ? a : b);
  done = true;
  feeder.join();
  EXPECT_GT(sink.actions, 0);
}

}  // namespace
