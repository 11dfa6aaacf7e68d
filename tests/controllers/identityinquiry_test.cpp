/*
 * Tests the identity inquiry against a fake MIDI backend: a request goes out on one port entry,
 * and the reply collected from another comes back as upper-case hex text. Time is virtual: the
 * inquiry's pause advances a counter that also decides when the fake's replies become readable, so
 * waits of ten seconds pass instantly. The cases cover late, partial, noisy and oversized replies,
 * missing ports, and that no stream stays open.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "controllers/identityinquiry.h"
#include "platform/controllers/fakemidibackend.h"

namespace {

using dj::platform::FakeMidiBackend;

// Virtual time: every pause of the inquiry moves it on by 10 ms, and the
// fake's replies become readable by it.
struct VirtualTime {
  std::atomic<qint64> ms{0};
  // Both functions keep a pointer to this object, so it has to outlive the clocks made from it.
  dj::midi::InquiryClock clock() {
    return {[this] { return ms.load() / 1000.0; }, [this] { ms += 10; }};
  }
  FakeMidiBackend::Clock fakeClock() {
    return [this] { return ms.load(); };
  }
};

const QByteArray kReply = QByteArray::fromHex(
    "F07E000602"
    "7D0000"
    "0102"
    "0304"
    "F7");

struct InquiryCase {
  const char* what;
  QList<FakeMidiBackend::Reply> replies;
  QString expected;
};

TEST(IdentityInquiry, WindowsAndReplies) {
  QByteArray garbage = QByteArray::fromHex("0102037F") + kReply;
  // 5 + 10000 + 1 = 10006 bytes, well over the limit, so the expected text stops after 1024 bytes
  // and has no closing F7.
  QByteArray huge =
      QByteArray::fromHex("F07E000602") + QByteArray(10000, '\x11') + QByteArray("\xF7", 1);
  const InquiryCase cases[] = {
      {"at once", {{0, kReply}}, QString(kReply.toHex().toUpper())},
      {"in window 2", {{2500, kReply}}, QString(kReply.toHex().toUpper())},
      {"garbage before F0 dropped", {{0, garbage}}, QString(kReply.toHex().toUpper())},
      {"partial in window 5 kept", {{9000, QByteArray::fromHex("F07E0006")}}, "F07E0006"},
      {"partial in window 1 lost", {{0, QByteArray::fromHex("F07E0006")}}, ""},
      {"no F0 at all", {{0, QByteArray::fromHex("7E000602F7")}}, ""},
      {"silent", {}, ""},
      {"too late", {{10500, kReply}}, ""},
      {"10,000 bytes kept to 1 KB", {{0, huge}}, QString(huge.left(1024).toHex().toUpper())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualTime time;
    FakeMidiBackend midi(time.fakeClock());
    midi.addPort("Deck", 20, 0);
    midi.setReplies(20, 0, c.replies);
    ASSERT_TRUE(midi.initialize());
    // Output entry first, then input.
    EXPECT_EQ(dj::midi::identityInquiry(midi, 1, 0, time.clock()), c.expected);
    // One request per inquiry, even when the reply comes in a later window or not at all.
    EXPECT_EQ(midi.written(20, 0), QList<QByteArray>{QByteArray::fromHex("F07E7F0601F7")});
    EXPECT_EQ(midi.openStreams(), 0);
    EXPECT_LE(time.ms.load(), 10000 + 20);
  }
}

TEST(IdentityInquiry, AReplyBegunIsReadToItsEndWhenItsWindowCloses) {
  // Every look at the clock finds it a second on, as when the thread is held
  // up between reads: the window closes after the reply's second event.
  VirtualTime time;
  FakeMidiBackend midi(time.fakeClock());
  midi.addPort("Deck", 20, 0);
  midi.setReplies(20, 0, {{0, kReply}});
  ASSERT_TRUE(midi.initialize());
  std::atomic<qint64> seconds{0};
  // Each reading returns one second more than the last, and pausing does nothing, so time passes
  // only by looking at the clock.
  const dj::midi::InquiryClock late{[&] { return double(seconds++); }, [] {}};
  EXPECT_EQ(dj::midi::identityInquiry(midi, 1, 0, late), QString(kReply.toHex().toUpper()));
  EXPECT_EQ(midi.openStreams(), 0);
}

TEST(IdentityInquiry, MissingOrVanishingPortsGiveNothing) {
  VirtualTime time;
  FakeMidiBackend midi(time.fakeClock());
  midi.addPort("Deck", 20, 0);
  ASSERT_TRUE(midi.initialize());
  EXPECT_EQ(dj::midi::identityInquiry(midi, -1, 0, time.clock()), "");
  EXPECT_EQ(dj::midi::identityInquiry(midi, 1, -1, time.clock()), "");
  // Neither a negative entry nor one past the end may send a request.
  EXPECT_EQ(dj::midi::identityInquiry(midi, 7, 0, time.clock()), "");
  EXPECT_TRUE(midi.written(20, 0).isEmpty());

  // The port goes while the inquiry waits.
  dj::midi::InquiryClock vanishing = time.clock();
  vanishing.pause = [&] {
    time.ms += 10;
    // Steps of 10 ms land exactly on 500, so the port is removed once, in the middle of the wait.
    if (time.ms == 500) midi.removePort(20, 0);
  };
  EXPECT_EQ(dj::midi::identityInquiry(midi, 1, 0, vanishing), "");
  // The inquiry must give up soon after the port is gone instead of waiting out its ten seconds.
  EXPECT_LT(time.ms.load(), 1000);
  EXPECT_EQ(midi.openStreams(), 0);
}

TEST(IdentityInquiry, ModelInitMessage) {
  FakeMidiBackend midi;
  midi.addPort("Zeta7", 20, 0);
  ASSERT_TRUE(midi.initialize());
  // An entry of -1 must leave the port unwritten.
  dj::midi::sendModelInitSysEx(midi, -1);
  EXPECT_TRUE(midi.written(20, 0).isEmpty());
  dj::midi::sendModelInitSysEx(midi, 0);
  EXPECT_EQ(midi.written(20, 0),
            QList<QByteArray>{QByteArray::fromHex("F07D00000E020C00000000000000F7")});
  EXPECT_EQ(midi.openStreams(), 0);
}

}  // namespace
