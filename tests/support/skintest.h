#pragma once

// What the skin's view tests share: a main window that records what the
// views send and feeds them state, the engine made the way views expect it,
// and the check that a catalogue family builds what its rows say.

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QVariant>
#include <span>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/model/viewhub.h"

namespace dj::audio {
class BassControl;
}

namespace dj::test {

struct SentAction {
  UIActionEnum action;
  int channel;
  control_value value;
};

// A main window for views under test: named "resizable_skin", so the views
// find and connect to it; it keeps the least relay and records every action
// that reaches it.
class TestHub : public view::view_hub {
  Q_OBJECT
 public:
  explicit TestHub(QWidget* parent = nullptr);

  QList<SentAction> actions;  // through receive_action, oldest first

  // Paints its background black, as the skin's window is, so screenshots
  // and pixel checks see the views as on stage.
  void fillBlack();

  // Feeds a state value as the engine's relay does.
  void feed(AUDIOEnum property, int channel, const QVariant& value) {
    received_audio_property_changed(property, channel, value);
  }
  template <class T>
  void feedValue(AUDIOEnum property, int channel, const T& value) {
    feed(property, channel, QVariant::fromValue(value));
  }

 public slots:
  void receive_action(dj::UIActionEnum action, int channel, dj::control_value value) override;
};

// The engine as view tests make it: without a deck factory and with the
// monitor timer off, so nothing arrives unless the test emits it. Create it
// before the views; deleted with this object.
class TestEngine {
 public:
  TestEngine();
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  audio::BassControl* engine() const { return m_engine; }
  // Emits the engine's 16 ms signals as its monitor does.
  void sendPosition(AUDIOEnum property, int channel, const QVariant& value);
  void sendVisuals(AUDIOEnum property, int channel, const QVariant& value);

 private:
  audio::BassControl* m_engine;
};

// Whether two control values carry the same thing.
bool sameValue(const control_value& a, const control_value& b);

// Every element of the family (or of the entries) against a view of its
// family base built from the element's row literal: the same meta-object,
// base type, size limits, tool tip and pixels, the same action on a left
// press, and a class name equal to the registered one.
::testing::AssertionResult familyMatches(std::span<const view::catalogue_entry> entries);
::testing::AssertionResult familyMatches(const QString& family);

}  // namespace dj::test

#define expectFamilyMatches(family) EXPECT_TRUE(::dj::test::familyMatches(family))
