/*
 * Tests the evaluator that turns raw MIDI events and HID reports into actions by matching them
 * against bindings. Events go in through midiEvents or hidReport, tick() drives what depends on
 * time, and results come out through a sink, which here just records them. The events of one
 * midiEvents call form one read, and this grouping matters for 14-bit pairs, echoes and the
 * activity signal. Full scale is 32766, which is 258 for each of the 127 steps of a 7-bit value.
 */
#include "controllers/inputevaluator.h"

#include <gtest/gtest.h>

#include <QList>
#include <vector>

#include "app/conditionflags.h"
#include "audio/records/enginerecords.h"

namespace {

using dj::MidiBinding;
using dj::control_value;
using dj::midi::InputEvaluator;
using dj::platform::MidiEvent;

// Keeps one sink call with its value copied, so it can be checked after the evaluator has
// returned.
struct Action {
  int action;
  int channel;
  control_value value;
};

struct Recorder : dj::midi::InputSink {
  void action(dj::UIActionEnum a, int channel, const control_value& value) override {
    // The activity signal arrives as an action too. It is counted apart so that it does not
    // disturb the number of actions a test expects.
    if (a == dj::UI_midi_signal)
      ++signalCount;
    else
      actions.push_back({a, channel, value});
  }
  void rawInput(qint32 message, qint32) override { raw.push_back(message); }
  void learned(qint32 message) override { learn.push_back(message); }
  // Hands over the recorded actions and leaves the list empty, so each check sees only what came
  // since the last take. The raw, learn and signalCount records are not reset and keep adding up.
  std::vector<Action> take() { return std::exchange(actions, {}); }

  std::vector<Action> actions;
  std::vector<qint32> raw;
  std::vector<qint32> learn;
  int signalCount = 0;
};

// Text order 0xSSDDVV to the port's order.
qint32 msg(int textOrder) { return dj::MidiMessage::swapByteOrder(textOrder); }

// Builds a binding with a single input. The HID tests pass an empty input text and fill in the
// report fields instead.
MidiBinding binding(int action, const QString& input, int type = dj::MidiToggle, int channel = 1) {
  MidiBinding b;
  b.action = action;
  b.channel = channel;
  // Auto serves as a marker: when it turns up in a recorded action, the evaluator passed on the
  // binding's own kind and did not compute a set, increment or decrement.
  b.value.kind = dj::CV_auto;
  dj::MidiInputElement in;
  in.type = type;
  in.message.parse(input);
  b.control.inputs.append(in);
  return b;
}

// Works on its own copy of the binding, so it can wrap a call to binding() directly.
MidiBinding withLsb(MidiBinding b, const QString& lsb) {
  dj::MidiLsbElement low;
  low.message.parse(lsb);
  b.control.lsbInputs.append(low);
  return b;
}

class Evaluator : public testing::Test {
 protected:
  // Makes a new evaluator, so held buttons, half-received pairs and tick counts do not carry over
  // from an earlier setup. The sink stays, with whatever it has recorded.
  void use(const QList<MidiBinding>& bindings, int base = 0) {
    eval = std::make_unique<InputEvaluator>(&sink, base);
    eval->setBindings(InputEvaluator::inputBindings(bindings));
  }
  // Everything in the list is delivered as one read. A test that needs a break between two
  // messages calls send twice.
  void send(std::initializer_list<int> textOrder, bool learn = false) {
    std::vector<MidiEvent> events;
    for (int m : textOrder) events.push_back({msg(m), 0});
    eval->midiEvents(events.data(), int(events.size()), learn);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) eval->tick();
  }

  Recorder sink;
  std::unique_ptr<InputEvaluator> eval;
};

TEST(InputEvaluatorIdentity, BaseChannelFromTheIdentityReply) {
  // The base channel is the byte after F07E when it lies between 0 and 15: 0F gives 15. A larger
  // byte such as 10 or 7F, bad hex or a text that is too short gives 0.
  const struct {
    const char* sysex;
    int base;
  } rows[] = {{"F07E000602", 0}, {"F07E050602", 5},  {"F07E0F0602", 15}, {"F07E100602", 0},
              {"F07E7F0602", 0}, {"F07EZZ0602", 0}, {"F07E0", 0},        {"", 0}};
  for (const auto& row : rows)
    EXPECT_EQ(InputEvaluator::baseChannelFromIdentity(row.sysex), row.base) << row.sysex;
}

TEST_F(Evaluator, TemplatesMatchOnTheBaseChannel) {
  use({binding(dj::UI_play_pause, "9{channel1} 30 {value}"),
       binding(dj::UI_cue_play, "9{channel2} 31 {value}")},
      5);
  // With base 5, {channel1} stands for 5 and {channel2} for 6, so the templates wait for 0x95 0x30
  // and 0x96 0x31. The first message has the wrong channel and the last one pairs channel 5 with
  // the other template's note, so two of the four act.
  send({0x90307F, 0x95307F, 0x96317F, 0x95317F});
  const auto got = sink.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].action, dj::UI_play_pause);
  EXPECT_EQ(got[1].action, dj::UI_cue_play);
  EXPECT_TRUE(got[0].value.pressed);
}

TEST_F(Evaluator, FourteenBitPairs) {
  use({withLsb(binding(dj::UI_crossfader, "B0 0D {value}", dj::MidiInterval), "B0 2D {value}")});
  // Both halves in one read: the exact value.
  send({0xB00D40, 0xB02D01});
  auto got = sink.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value.kind, dj::CV_set);
  // High 64 and low 1 join to 64 * 128 + 1 = 8193, which doubled gives 16386.
  EXPECT_EQ(got[0].value.value, (64 * 128 + 1) * 2);
  // The middle of the 14-bit range is the middle of the scale.
  send({0xB00D3F, 0xB02D7F});
  EXPECT_EQ(sink.take()[0].value.value, 16383);
  // The high half ends a read: the coarse value now, the exact one when the
  // low half comes with the next read.
  send({0xB00D10});
  got = sink.take();
  ASSERT_EQ(got.size(), 1u);
  // The high half alone is scaled like a 7-bit value: 16 * 258 = 4128. The exact value that
  // follows is (16 * 128 + 5) * 2 = 4106, so the coarse one is only close.
  EXPECT_EQ(got[0].value.value, std::trunc(16.0 / 127 * 32766 + 0.5));
  // The low half is completed by the high half remembered from the previous read. The second
  // message matches no binding and must not add an action.
  send({0xB02D05, 0x903000});
  got = sink.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value.value, (16 * 128 + 5) * 2);
  // The carried event is not echoed twice.
  EXPECT_EQ(std::count(sink.raw.begin(), sink.raw.end(), msg(0xB00D10)), 1);
}

TEST_F(Evaluator, IntervalValuesOnTheStepScale) {
  const struct {
    // Limits of the input and the raw value r. 62 gives 62 * 258 = 15996, while 63 and 64 both
    // give the centre, 16383. Values outside the limits are held at the ends, and when min is not
    // below max, reaching max gives full scale and anything less gives 0.
    int min, max, r;
    double value;
  } rows[] = {
      {0, 127, 62, 15996}, {0, 127, 63, 16383}, {0, 127, 64, 16383}, {0, 127, 127, 32766},
      {0, 127, 0, 0},      {10, 20, 5, 0},      {10, 20, 25, 32766}, {10, 20, 15, 16383},
      {20, 10, 10, 32766}, {20, 10, 9, 0},      {5, 5, 5, 32766},    {5, 5, 4, 0},
  };
  for (const auto& row : rows) {
    MidiBinding b = binding(dj::UI_crossfader, "B0 07 {value}", dj::MidiInterval);
    b.control.inputs[0].min = row.min;
    b.control.inputs[0].max = row.max;
    use({b});
    // The raw value fills the lowest byte, the place of {value} in the template.
    send({0xB00700 | row.r});
    const auto got = sink.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value.value, row.value) << row.min << ".." << row.max << " r " << row.r;
    // An interval counts as pressed even when its value is 0.
    EXPECT_TRUE(got[0].value.pressed);
  }
  // Inverted runs from the top.
  MidiBinding b = binding(dj::UI_crossfader, "B0 07 {value}", dj::MidiInterval);
  // Raw 0 now stands for the top of the scale.
  b.control.inputs[0].inverted = true;
  use({b});
  send({0xB00700});
  EXPECT_EQ(sink.take()[0].value.value, 32766);
}

TEST_F(Evaluator, TogglesHotCuesAndPads) {
  MidiBinding play = binding(dj::UI_play_pause, "90 30 {value}");
  MidiBinding cue = binding(dj::UI_hot_cue, "90 31 {value}");
  MidiBinding pad = binding(dj::UI_hot_cue, "90 32 {value}", dj::MidiPadInterval);
  MidiBinding vel = binding(dj::UI_play, "90 33 {value}", dj::MidiPadInterval);
  vel.control.inputs[0].velocity = true;
  MidiBinding momentary = binding(dj::UI_cue_play, "90 34 {value}");
  // The temporary flag is what makes the release of this button count; both its press and its
  // release are expected below.
  momentary.value.temporary = true;
  use({play, cue, pad, vel, momentary});

  // 0x7E is 126, one short of the maximum, so the press does not count, and the 0 after it sends
  // no release.
  send({0x90307E, 0x903000});  // not at max: nothing
  EXPECT_TRUE(sink.take().empty());
  send({0x90307F});
  EXPECT_EQ(sink.take().size(), 1u);

  send({0x903101, 0x903100});  // a hot cue presses from 1; its release goes too
  auto got = sink.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].value.pressed);
  EXPECT_EQ(got[0].value.payload.value<dj::velocity_data>().velocity, 1);
  EXPECT_FALSE(got[1].value.pressed);

  // Velocity 0x40 is 64 of 127, which is about 16512 on the full scale. The expectation repeats
  // the calculation, including the cut to int, so that rounding cannot make the two differ.
  send({0x903240, 0x903200});  // a pad's hot cue carries its velocity
  got = sink.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].value.pressed);
  EXPECT_EQ(got[0].value.payload.value<dj::velocity_data>(),
            (dj::velocity_data{1, int(64.0 / 127 * 32766)}));
  EXPECT_FALSE(got[1].value.pressed);

  // Two messages but one action: here the fall to 0 sends no release, unlike the hot cue pad
  // above.
  send({0x90337F, 0x903300});  // velocity pad: pressed while the velocity is not 0
  got = sink.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value.payload.value<dj::velocity_data>(), (dj::velocity_data{1, 32766}));

  send({0x90347F, 0x903400});  // momentary: press and release, once each
  got = sink.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].value.pressed);
  EXPECT_FALSE(got[1].value.pressed);
}

TEST_F(Evaluator, RelativeControls) {
  MidiBinding jog = binding(dj::UI_scratch, "B0 10 {value}", dj::MidiInterval);
  dj::MidiInputElement& in = jog.control.inputs[0];
  in.incremental = true;
  // Downward steps count back from 0x7F to 0x40 and upward steps count on from 0x01 to 0x3F, so
  // the distance from the near end is the speed of the turn.
  in.decrementStep = 0x7F;
  in.decrementFar = 0x40;
  in.incrementStep = 0x01;
  in.incrementFar = 0x3F;
  in.stepsPerTurn = 0;  // reads as 128
  use({jog});
  // 0x01 is one step up, 0x7E is two steps down because 0x7F is the first, and 0x00 lies in
  // neither range.
  send({0xB01001, 0xB0107E, 0xB01000});
  const auto got = sink.take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].value.kind, dj::CV_increment);
  // One step is a 128th of a turn: 32766 / 128 = 255.984375. The fraction is kept, not rounded.
  EXPECT_DOUBLE_EQ(got[0].value.value, 1.0 / 128 * 32766);
  EXPECT_EQ(got[1].value.kind, dj::CV_decrement);
  EXPECT_DOUBLE_EQ(got[1].value.value, 2.0 / 128 * 32766);
  EXPECT_EQ(got[2].value.kind, dj::CV_auto);  // in neither range: the binding's own
}

TEST_F(Evaluator, ConditionsWithTheNegativeBit) {
  MidiBinding whileOff = binding(dj::UI_play_pause, "90 30 {value}");
  // The low bits name the same two conditions as the other binding's 3, and the top bit turns the
  // test round: this one acts while both are off, the other while both are on.
  whileOff.conditions = int(0x80000003u);
  MidiBinding whileOn = binding(dj::UI_cue_play, "90 30 {value}");
  whileOn.conditions = 3;
  use({whileOff, whileOn});
  const auto acted = [this] {
    send({0x90307F});
    std::vector<int> ids;
    for (const Action& a : sink.take()) ids.push_back(a.action);
    return ids;
  };
  // The condition table is shared by the whole process, so a flag left on elsewhere would spoil
  // every step below. The test stops at once in that case.
  ASSERT_EQ(dj::midiConditionTable::snapshot(), 0);
  EXPECT_EQ(acted(), std::vector<int>{dj::UI_play_pause});
  dj::midiConditionTable::toggle(1);
  // With just one of the two conditions on, neither binding applies: the negative one needs both
  // off and the plain one needs both on.
  EXPECT_EQ(acted(), std::vector<int>{});
  dj::midiConditionTable::toggle(2);
  EXPECT_EQ(acted(), std::vector<int>{dj::UI_cue_play});
  // Switches both flags off again, since later tests in the same process see the same table.
  dj::midiConditionTable::toggle(1);
  dj::midiConditionTable::toggle(2);
  EXPECT_EQ(dj::midiConditionTable::snapshot(), 0);
}

// A condition button acts while held: its release sends it again.
TEST_F(Evaluator, AConditionButtonActsWhileHeld) {
  use({binding(dj::UI_condition_one, "90 40 {value}")});
  send({0x90407F, 0x904000});
  const auto got = sink.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].action, dj::UI_condition_one);
  EXPECT_EQ(got[1].value.kind, dj::CV_auto);
}

TEST_F(Evaluator, APitchFaderIsHeardOnceItRests) {
  use({binding(dj::UI_pitch, "B0 0D {value}", dj::MidiInterval, 1),
       binding(dj::UI_pitch, "B0 0E {value}", dj::MidiInterval, -1),
       binding(dj::UI_pitch, "B0 0F {value}", dj::MidiInterval, 0)});
  // Two moves before the fader rests: only the last one, 0x20, may be heard. It gives 32 * 258 =
  // 8256.
  send({0xB00D10, 0xB00D20});
  ticks(20);
  send({0xB00E40, 0xB00F7F});  // restarts the count
  // 30 ticks after the last move are still too few; the next one sends the values. The 20 ticks
  // before that move do not count.
  ticks(30);
  EXPECT_TRUE(sink.take().empty());
  ticks(1);
  auto got = sink.take();
  // One count serves all pitch faders. Channel 1 did not move in the second read, but it waited
  // with the others, and the values come out together in rising order of channel.
  ASSERT_EQ(got.size(), 3u);  // per channel, the active deck and default included
  EXPECT_EQ(got[0].channel, -1);
  EXPECT_EQ(got[0].value.value, 16383);
  EXPECT_EQ(got[1].channel, 0);
  EXPECT_EQ(got[2].channel, 1);
  EXPECT_EQ(got[2].value.value, std::trunc(32.0 / 127 * 32766 + 0.5));
  // Once: a resting fader does not undo a sync later on.
  ticks(200);
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(Evaluator, AHeldBrowserButtonRepeatsFasterAndFaster) {
  use({binding(dj::UI_browser_up_down, "90 50 {value}", dj::MidiToggle, 1)});
  send({0x90507F});
  EXPECT_EQ(sink.take().size(), 1u);
  std::vector<int> gaps;
  int since = 0;
  // The ten gaps checked below add up to 234 ticks, so 400 leaves ample room for them.
  for (int t = 0; t < 400; ++t) {
    eval->tick();
    ++since;
    for (const Action& a : sink.take()) {
      // The repeats go out on channel 0, although the binding names channel 1.
      EXPECT_EQ(a.channel, 0);
      gaps.push_back(since);
      since = 0;
    }
  }
  ASSERT_GE(gaps.size(), 10u);
  // Each wait is 3 ticks shorter than the one before, from 36 down to 15, where it stays.
  EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + 10),
            (std::vector<int>{36, 33, 30, 27, 24, 21, 18, 15, 15, 15}));
  send({0x905000});  // released: no more, and the next hold starts slow again
  ticks(100);
  EXPECT_TRUE(sink.take().empty());
  send({0x90507F});
  // Drops the action of the press itself, so that what follows counts only repeats.
  sink.take();
  // 35 ticks of silence and an action on the 36th show that the gap is back at its first length
  // and not at 15.
  ticks(35);
  EXPECT_TRUE(sink.take().empty());
  ticks(1);
  EXPECT_EQ(sink.take().size(), 1u);
}

TEST_F(Evaluator, ActivityIsSignalledOncePerTick) {
  // There are no bindings, so the signal is shown to depend on input arriving and not on a match.
  use({});
  send({0x90307F});
  send({0x90307F});
  EXPECT_EQ(sink.signalCount, 1);
  // The tick allows the next signal. Without it the third message would be swallowed like the
  // second.
  eval->tick();
  send({0x90307F});
  EXPECT_EQ(sink.signalCount, 2);
}

TEST_F(Evaluator, LearnModeReportsAndActsOnNothing) {
  use({binding(dj::UI_play_pause, "90 30 {value}")});
  send({0x90307F, 0x91307F}, true);
  // Only the first message of the read is reported for learning, and neither the raw echo nor the
  // activity signal takes place.
  EXPECT_EQ(sink.learn, std::vector<qint32>{msg(0x90307F)});
  EXPECT_TRUE(sink.take().empty());
  EXPECT_EQ(sink.signalCount, 0);
  EXPECT_TRUE(sink.raw.empty());

  InputEvaluator hid(&sink);
  MidiBinding b = binding(dj::UI_play_pause, "");
  b.control.inputs[0].report.setReportId(1);
  // Bit offsets count from the start of the report, whose first byte is the report id, so 8 is the
  // first bit after the id.
  b.control.inputs[0].report.setBitOffset(8);
  b.control.inputs[0].report.setMessageLength(8);
  hid.setBindings({b});
  const unsigned char report[] = {1, 0x7F};
  hid.hidReport(report, 2, true);
  EXPECT_TRUE(sink.take().empty());
  // take() does not clear this list, so the one entry is still the MIDI message from above: the
  // HID report added nothing.
  EXPECT_EQ(sink.learn.size(), 1u);
}

TEST_F(Evaluator, OddMessagesAndLongBursts) {
  use({binding(dj::UI_play_pause, "90 30 {value}")});
  // Unknown status bytes, SysEx bytes, a running status without status.
  send({0xF00000, 0xF7FFFF, 0x00307F, 0xFF307F, 0x7F7F7F});
  EXPECT_TRUE(sink.take().empty());
  std::vector<MidiEvent> burst;
  // Falling time stamps must not make the evaluator drop or reorder events.
  for (int i = 0; i < 10000; ++i) burst.push_back({msg(0x90307F), 10000 - i});  // stamps fall
  for (size_t at = 0; at < burst.size(); at += 200)
    eval->midiEvents(burst.data() + at, 200, false);
  // Repeated presses without a release between them all count, so each of the 10000 messages gives
  // an action.
  EXPECT_EQ(sink.take().size(), 10000u);
  // Only the last ten of each read are echoed.
  EXPECT_EQ(sink.raw.size(), 5u + 50 * 10);
}

// HID: a field's value is read where the template says, and only changes act.
TEST(InputEvaluatorHid, FieldValues) {
  // Offsets and lengths are in bits, counted from the report id byte. Offset 11 is bit 3 of the
  // second byte, and the field is masked but not shifted down, so a set bit reads as 8 and the
  // high half of 0xAB as 0xA0. A result of -1 means that the report holds no such field.
  const struct {
    int offset, length;
    std::vector<unsigned char> report;
    int value;
  } rows[] = {
      {8, 8, {1, 0x42}, 0x42},
      {8, 16, {1, 0x34, 0x12}, 0x1234},                        // little-endian
      {16, 32, {1, 0, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {11, 1, {1, 0x08}, 8},                                   // one bit at 3, unshifted
      {11, 1, {1, 0x0F}, 8},                                   // its neighbours do not count
      {11, 1, {1, 0xF7}, 0},
      {12, 4, {1, 0xAB}, 0xA0},
      {8, 8, {2, 0x42}, -1},                                   // another report
      {8, 16, {1, 0x42}, -1},                                  // shorter than the field
      {2147483646, 8, {1, 0x42}, -1},                          // far beyond it
      {8, 512, std::vector<unsigned char>(2048, 1), -1},       // wider than a value
  };
  for (const auto& row : rows) {
    Recorder sink;
    InputEvaluator eval(&sink);
    dj::MidiInputElement in;
    in.report.setReportId(1);
    in.report.setBitOffset(row.offset);
    in.report.setMessageLength(row.length);
    // The length is passed along because report bytes may be 0 and would otherwise end the data
    // early.
    const QByteArray report(reinterpret_cast<const char*>(row.report.data()),
                            qsizetype(row.report.size()));
    EXPECT_EQ(eval.hidFieldValue(in, report), row.value) << row.offset << "/" << row.length;
  }
}

TEST(InputEvaluatorHid, ChangesActAndRelativeControlsWrap) {
  Recorder sink;
  InputEvaluator eval(&sink);
  MidiBinding button = binding(dj::UI_play_pause, "");
  // The bit at place 3 reads as 8 when set, and a toggle presses when its value reaches max, so
  // max has to be 8 here and not 1.
  button.control.inputs[0].max = 8;
  button.control.inputs[0].report.setReportId(1);
  button.control.inputs[0].report.setBitOffset(11);
  button.control.inputs[0].report.setMessageLength(1);
  MidiBinding wheel = binding(dj::UI_scratch, "", dj::MidiInterval);
  dj::MidiInputElement& in = wheel.control.inputs[0];
  in.incremental = true;
  in.min = 0;
  in.max = 255;
  dj::setHidIncrementalBytes(&in);
  in.report.setReportId(1);
  in.report.setBitOffset(16);
  in.report.setMessageLength(8);
  eval.setBindings({button, wheel});

  // Sends one report and returns just the actions it caused, so each step below is judged against
  // the report before it.
  const auto report = [&](unsigned char buttons, unsigned char position) {
    const unsigned char bytes[] = {1, buttons, position};
    eval.hidReport(bytes, 3, false);
    return sink.take();
  };
  auto got = report(0x00, 255);  // the first report: a position, no move
  EXPECT_TRUE(got.empty());
  got = report(0x08, 255);  // bit 3 pressed
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].action, dj::UI_play_pause);
  got = report(0x0F, 255);  // its neighbours change: nothing
  EXPECT_TRUE(got.empty());
  // A move from 255 to 0 is a difference of -255; across the wrap of the 256 positions that is +1,
  // not a long way back.
  got = report(0x0F, 0);  // 255 -> 0 is one step up
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value.kind, dj::CV_increment);
  EXPECT_DOUBLE_EQ(got[0].value.value, 1.0 / 128 * 32766);
  // From 0 to 255 is +255, which the wrap turns into -1.
  got = report(0x0F, 255);  // and back one step down
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value.kind, dj::CV_decrement);
  EXPECT_DOUBLE_EQ(got[0].value.value, 1.0 / 128 * 32766);
  // Empty and odd reports change nothing.
  eval.hidReport(nullptr, 0, false);
  std::vector<unsigned char> big(2048, 0);
  big[0] = 1;
  // Against the previous report, bit 3 would have gone off and the wheel would have moved from 255
  // to 0. A comparison across the two lengths would therefore show up as a false step.
  eval.hidReport(big.data(), 2048, false);  // another length: compared with nothing
  EXPECT_EQ(sink.take().size(), 0u);
}

TEST(InputEvaluatorBindings, OnlyBindingsWithAnInputAndFloatPayloads) {
  // Has an action but no input that could trigger it, so it is dropped from the list.
  MidiBinding noInput;
  noInput.action = dj::UI_play;
  MidiBinding effect = binding(dj::UI_set_effect_param1, "B0 01 {value}", dj::MidiInterval);
  effect.value.value = 0.25;
  const QList<MidiBinding> out = InputEvaluator::inputBindings({noInput, effect});
  ASSERT_EQ(out.size(), 1);
  // For this effect parameter the 0.25 has to reach the payload as a floating-point number with
  // its fraction intact.
  EXPECT_EQ(out[0].value.payload.toDouble(), 0.25);
}

}  // namespace
