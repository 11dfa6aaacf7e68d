/*
 * Feeds seeded random texts to the parsers for bindings, controller identities and MIDI message
 * templates. Every text goes to all three, whatever shape it was built in. A binding or identity
 * that parses is written out, parsed again and compared, while a template that parses is matched
 * against a few messages to check the upper bound of the result. The counters at the end fail the
 * test if too few texts parsed for the loop to prove much.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <random>

#include "app/consoleid.h"
#include "controllers/actionstring.h"
#include "controllers/mappingrecords.h"
#include "controllers/midimessage.h"

namespace {

// Random texts from the pieces the three text forms are made of. Whatever
// parses must write back to a text that parses to the same values.
TEST(MappingTexts, RandomTextsParseSafelyAndRoundTrip) {
  // The quote, the space and the ampersand are listed more than once so that they are drawn more
  // often than the other pieces.
  const QStringList tokens = {
      "chann=",   "action=",   "value=",      "conditions=", "play_pause", "nothing",   "cue_play",
      "default",  "active",    "1",           "2",           "3",          "1001",      "+5",
      "-3",       "temporary", "_temporary",  "boost",       "auto:3",     "range:1-2", "ff",
      "80000001", "zz",        "\"",          "\"",          " ",          " ",         " ",
      "  ",       "{channel",  "{channel2}",  "{value}",     "}",          "9",         "0",
      "B",        "7F",        "&",           "&",           "@",          "1a2b",      "FFFF",
      "10000",    "F07E??",    "99999999999", "\xc3\xa9",    "",           "=",
  };
  // A fixed seed lets a failing text come up again on the next run. The distributions and the
  // shuffle may differ between standard libraries, and the counts checked at the end with them.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> pick(0, tokens.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);

  std::uniform_int_distribution<int> shape(0, 2);
  const QStringList keys = {"chann=", "action=", "value=", "conditions="};
  const QStringList channels = {"1", "2", "active", "default", "1001", "3", "\"2\""};
  const QStringList actions = {"play_pause", "nothing", "cue_play", "\"sync\"", "zz"};
  const auto randomText = [&](int n) {
    QString text;
    for (int k = 0; k < n; ++k) text += tokens[pick(random)];
    return text;
  };

  int bindings = 0;
  int identities = 0;
  int templates = 0;
  for (int i = 0; i < 100000; ++i) {
    // A third free, a third shaped like a binding (its four keys in any
    // order, each followed by a few tokens), a third like an identity.
    QString text;
    switch (shape(random)) {
      case 0:
        text = randomText(length(random));
        break;
      case 1: {
        QStringList parts = keys;
        std::shuffle(parts.begin(), parts.end(), random);
        for (const QString& key : parts) {
          // Mostly a word that fits the key, then anything.
          const QStringList& fits = key == "chann="    ? channels
                                    : key == "action=" ? actions
                                                       : tokens;
          // pick() ranges over all tokens, so the remainder folds it into the shorter list. length
          // / 4 adds 0 to 3 loose tokens, and the closing space parts them from the next key.
          text += key + fits[pick(random) % fits.size()] + randomText(length(random) / 4) + " ";
        }
        break;
      }
      default: {
        // Gives 3 to 6 fields joined by &, each made of 0 to 2 tokens, so empty fields occur too.
        const int n = 3 + length(random) / 4;
        for (int k = 0; k < n; ++k) text += (k ? "&" : "") + randomText(length(random) / 5);
        break;
      }
    }
    // The ASSERT checks below end the test at the first failure, and this trace puts the offending
    // text into its message.
    SCOPED_TRACE(text.toStdString());

    dj::MidiBinding b;
    if (dj::parseActionString(text, &b.action, &b.channel, &b.value, &b.conditions)) {
      ++bindings;
      const QString written = dj::formatBinding(b);
      dj::MidiBinding again;
      ASSERT_TRUE(dj::parseActionString(written, &again.action, &again.channel, &again.value,
                                        &again.conditions))
          << written.toStdString();
      ASSERT_EQ(again.action, b.action);
      ASSERT_EQ(again.channel, b.channel);
      ASSERT_EQ(again.conditions, b.conditions);
      ASSERT_EQ(again.value.kind, b.value.kind);
      ASSERT_EQ(again.value.temporary, b.value.temporary);
      ASSERT_EQ(dj::format_control_value(again.value), dj::format_control_value(b.value));
      // The written form must be stable: writing the reparsed binding gives the same text, even if
      // the random input had its keys in another order.
      ASSERT_EQ(dj::formatBinding(again), written);
    }

    dj::console_id id;
    if (id.fromString(text)) {
      ++identities;
      dj::console_id again;
      ASSERT_TRUE(again.fromString(id.toString())) << id.toString().toStdString();
      ASSERT_EQ(again, id);
    }

    dj::MidiMessage m;
    m.parse(text);
    if (m.valid()) {
      ++templates;
      // No match gives -1, so the upper bound is what holds for each message. The last one has all
      // bits set and would give 255 if data 2 were not cut to seven bits.
      for (int message : {0, 0x7F3C90, static_cast<int>(0xFFFFFFFFu)})
        ASSERT_LE(m.match(message, 3), 127);
    }
  }
  // The token set reaches every form often enough to mean something.
  EXPECT_GT(bindings, 1000);
  EXPECT_GT(identities, 100);
  EXPECT_GT(templates, 10);
}

}  // namespace
