/*
 * Drives an engine with fake decks through its action entry and turns the outcome into strings
 * that can be compared. A row of run() gets a new engine, is put into its starting state, has its
 * setup output dropped, and then sends one action. The calls come back from the decks and the
 * values and errors from the recorded signals, each joined in order, so a missing, extra or moved
 * item fails. Actions run in the engine thread and the test waits for them, which is why the
 * results can be read straight afterwards.
 */
#pragma once

// The action entry against fake decks: for each action, channel and value,
// which deck operations run with which arguments and which state values and
// errors the engine sends, in order. The fixture and value helpers the
// dispatcher_*_test.cpp files share.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <tuple>

#include "app/appsettings.h"
#include "app/conditionflags.h"
#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/deckrecords.h"
#include "enginetest.h"
#include "fakedeck.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace dj::audio::dispatch {

// The kind is a plain int so that a test can also pass kinds outside the enum, such as 42 or -1. A
// value is a valid press unless one of the wrappers below changes it.
inline control_value cv(int kind, double value = 0) {
  control_value v;
  v.kind = kind;
  v.value = value;
  v.valid = true;
  v.pressed = true;
  return v;
}
inline control_value set(double value) { return cv(CV_set, value); }
inline control_value inc(double value) { return cv(CV_increment, value); }
inline control_value dec(double value) { return cv(CV_decrement, value); }
// The wrappers take the value by copy and return it, so they can be nested, as in
// released(inc(0)).
inline control_value released(control_value v) {
  v.pressed = false;
  return v;
}
// For held controls: pressed true starts a repeating action and false ends it, with the same step
// value in both.
inline control_value temporary(control_value v, bool pressed) {
  v.temporary = true;
  v.pressed = pressed;
  return v;
}
inline control_value with(control_value v, const QVariant& payload) {
  v.payload = payload;
  return v;
}

// Twelve digits, as the fake deck uses when it logs a double. If the two differed, expected
// strings built with num() would no longer match the logged calls.
inline QString num(double x) { return QString::number(x, 'g', 12); }
// Seven digits is the form in which the fake deck logs a float.
inline QString numf(double x) { return QString::number(static_cast<float>(x), 'g', 7); }

// The stored type decides the form, so a bool is written as true or false and not as the 1 or 0
// used in the call log. The engine's own record types are spelled out field by field, since
// QVariant has no text for them by default.
inline QString describe(const QVariant& v) {
  const int type = v.userType();
  if (type == QMetaType::Bool) return v.toBool() ? "true" : "false";
  if (type == QMetaType::Int) return QString::number(v.toInt());
  if (type == QMetaType::Double || type == QMetaType::Float) return num(v.toDouble());
  if (type == qMetaTypeId<AudioProp>()) {
    const auto p = v.value<AudioProp>();
    return QString("prop %1 %2 %3").arg(num(p.steps), num(p.value), num(p.defaultValue));
  }
  if (type == qMetaTypeId<AUDIOEffectLimitInfo>()) {
    const auto l = v.value<AUDIOEffectLimitInfo>();
    return QString("limit %1 %2 %3 %4")
        .arg(l.bank)
        .arg(l.isLower ? "lower" : "upper")
        .arg(l.value)
        .arg(l.slot);
  }
  if (type == qMetaTypeId<UIDJError>()) {
    const auto e = v.value<UIDJError>();
    return QString("%1 \"%2\" %3 %4").arg(e.code).arg(e.message).arg(e.priority).arg(e.deck);
  }
  if (type == qMetaTypeId<AUDIOBPMResults>()) {
    const auto r = v.value<AUDIOBPMResults>();
    QStringList beats;
    for (const AUDIOBeatInfo& b : r.beats) beats << num(b.time) + "/" + num(b.bpm);
    return "beats " + beats.join(',');
  }
  // Strings and other types with a built-in conversion end here. An empty path gives an empty
  // text, as in "10@2 " with its trailing space.
  return v.toString();
}

// Returned as std::string because GoogleTest prints that readably when a comparison fails.
inline std::string text(const QStringList& list) { return list.join(" | ").toStdString(); }

class DispatcherTest : public EngineTest {
 protected:
  // The base setup must run first: it installs the deck factory and the monitor sources, and
  // fresh() then starts an engine that uses them.
  void SetUp() override {
    EngineTest::SetUp();
    // Fixed values, because the expected jog amounts are worked out from a sensitivity of 50.
    app_settings::update([](published_settings& p) {
      p.general_options.jogPitchBendSensitivity = 50;
      p.general_options.cueSensitivity = 50;
    });
    fresh();
  }

  // A new engine with fresh decks, nothing recorded yet.
  void fresh() {
    // The old engine goes first. The deck pointers belong to it, so they must not be used between
    // here and the next start().
    BassControl::deleteInstance();
    engine = nullptr;
    // The engine keeps these two across runs.
    settings_manager::instance()->setValue(Settings_Audio, "headphone-volume", "1");
    settings_manager::instance()->setValue(Settings_Audio, "master-volume", "1");
    // Each run starts from the default effect setup, whatever the last stored.
    settings_manager::instance()->setValue(Settings_General, "FX-reset", "1");
    // The factory appends to this list, so it has to be empty before start() or deck(1) would
    // still give a deck of the engine just deleted.
    decks.clear();
    start();
    // Starting the engine already calls the decks and may send values; tests count from here.
    forget();
  }
  void forget() {
    // Only the records are cleared. The decks keep their state, which is what lets a setup step
    // prepare them.
    for (FakeDeck* d : decks) d->calls.clear();
    sent.clear();
  }

  void act(UIActionEnum action, int channel, const control_value& value) {
    inEngine([&] { engine->received_ui_action(action, channel, value); });
  }

  // State values as "id@channel value", errors as "error id@channel ...".
  QStringList emitted() const {
    QStringList out;
    for (const Sent& s : sent) {
      // Positions and meters are left out; tests that need them use of() or read `sent` directly.
      if (s.signal != 0 && s.signal != 3) continue;
      out << QString("%1%2@%3 %4")
                 .arg(s.signal == 3 ? "error " : "")
                 .arg(s.id)
                 .arg(s.channel)
                 .arg(describe(s.value));
    }
    return out;
  }

  // One action with its expected result. The last two members have defaults, so a row that expects
  // no values and needs no further check can end after the deck lists.
  struct Row {
    const char* name;
    std::function<void()> setup;
    UIActionEnum action;
    int channel;
    control_value value;
    QStringList deck1;  // calls on deck 1
    QStringList deck2;  // calls on deck 2
    QStringList emitted = {};
    std::function<void()> check = {};
  };

  void run(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      fresh();
      // The setup may itself send actions, so it runs after the engine is new and before the
      // records are cleared. Swapping these steps would lose the state or mix its calls into the
      // result.
      if (r.setup) r.setup();
      forget();
      act(r.action, r.channel, r.value);
      EXPECT_EQ(text(deck(1)->calls), text(r.deck1));
      EXPECT_EQ(text(deck(2)->calls), text(r.deck2));
      EXPECT_EQ(text(emitted()), text(r.emitted));
      // Runs last and inside the row's trace, for state that leaves no call or signal behind.
      if (r.check) r.check();
    }
  }

  // Deck 1 holds a 200 s track at 10 s, stopped.
  void loaded1() {
    // Writes the fields directly and logs nothing. No beat grid is set; the beat interval stays at
    // the fake's 0.5 s.
    deck(1)->loaded = true;
    deck(1)->length = 200.0;
    deck(1)->position = 10.0;
  }
  void automixOn() {
    // Goes through the engine thread like an action, since the automix state belongs to the
    // engine.
    inEngine([this] { engine->setAutomixState(1); });
  }
};

}  // namespace dj::audio::dispatch
