/*
 * Runs a real engine on its own thread with everything around it replaced: decks come from a
 * factory that makes fakes, and clock, processor load and battery are read from members of the
 * fixture. SetUp installs these sources and must come before start(), which creates the engine and
 * connects a recorder to its four signals. Tests reach the engine through inEngine(), which waits
 * for the call to finish, so the recorded list can then be read without a lock. Monitor ticks
 * happen only when a test calls tick().
 */
#pragma once

// The engine with fake decks on its own thread, its signals recorded in the
// order they were sent.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <functional>
#include <vector>

#include "app/appsettings.h"
#include "audio/engine/basscontrol.h"
#include "fakedeck.h"

namespace dj::audio {

struct Sent {
  int signal;  // 0 state, 1 positions, 2 meters, 3 error
  int id;
  int channel;
  QVariant value;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An engine an earlier case left behind holds decks not made here.
    BassControl::deleteInstance();
    app_settings::update([](published_settings& p) { p.smooth_animation = false; });
    BassControl::MonitorSources sources;
    // With the timer off, no tick can fall between two steps of a test and add signals of its own.
    sources.timerTicks = false;
    // The sources capture the fixture, and they are called by the engine, so they must be replaced
    // before the fixture goes away. TearDown does that.
    sources.cpuTimes = [this] { return cpu; };
    sources.batteryPercent = [this] {
      // Counted so that a test can tell how often the engine asks for the battery.
      ++batteryReads;
      return battery;
    };
    sources.secondsSinceStart = [this] { return now; };
    BassControl::setMonitorSources(sources);
    BassControl::setDeckFactory([this](int n, BassRecordStream*, QObject* parent) -> Deck* {
      auto* deck = new FakeDeck(n, parent);
      // Decks are listed in the order the engine makes them, and deck(n) relies on deck 1 being
      // made first. The parent passed on is the one the engine gives; the list itself owns
      // nothing.
      decks.push_back(deck);
      return deck;
    });
  }

  void TearDown() override {
    // The engine is deleted while the factory and the sources are still in place, because both
    // refer to this fixture. Emptying them afterwards leaves nothing that points to it.
    BassControl::deleteInstance();
    BassControl::setDeckFactory({});
    BassControl::setMonitorSources({});
  }

  BassControl* start() {
    engine = BassControl::instance();
    auto record = [this](int signal) {
      // The id is a template parameter because the error signal uses a different enum from the
      // property signals; both are stored as an int.
      return [this, signal](auto id, int channel, QVariant value) {
        sent.push_back({signal, static_cast<int>(id), channel, value});
      };
    };
    // A direct connection records in the thread that emits, at the moment of emission, so signals
    // of different kinds stay in their true order. A queued one would deliver them later, after
    // the test had looked.
    QObject::connect(engine, &BassControl::send_audio_property_changed, engine, record(0),
                     Qt::DirectConnection);
    QObject::connect(engine, &BassControl::send_audio_position_changed, engine, record(1),
                     Qt::DirectConnection);
    QObject::connect(engine, &BassControl::send_audio_visuals_changed, engine, record(2),
                     Qt::DirectConnection);
    QObject::connect(engine, &BassControl::send_error, engine, record(3), Qt::DirectConnection);
    return engine;
  }

  // Runs f in the engine thread and waits for it.
  void inEngine(const std::function<void()>& f) {
    // Must not be called from within the engine thread: a blocking queued call to one's own thread
    // never returns. That also rules out nesting it, or calling tick() inside it.
    QMetaObject::invokeMethod(engine, f, Qt::BlockingQueuedConnection);
  }
  void tick() {
    inEngine([this] { engine->onMonitorTimer(); });
  }

  // A negative id matches any id of that signal.
  std::vector<Sent> of(int signal, int id = -1) const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.signal == signal && (id < 0 || s.id == id)) out.push_back(s);
    }
    return out;
  }

  // Decks are numbered from 1, and at() throws for a number the engine has made no deck for.
  FakeDeck* deck(int n) { return decks.at(static_cast<std::size_t>(n - 1)); }

  BassControl* engine = nullptr;
  std::vector<FakeDeck*> decks;
  std::vector<Sent> sent;
  // This and the members below are read by the engine through the sources, so change them between
  // calls to the engine and not while one is running.
  platform::CpuTimes cpu;
  float battery = 100.0f;
  int batteryReads = 0;
  double now = 100.0;  // the engine's clock, seconds
};

}  // namespace dj::audio
