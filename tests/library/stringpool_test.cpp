// The shared text pools, on several threads at once (also run under
// ThreadSanitizer: the pools use std::mutex and atomics only).
#include "library/stringpool.h"

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <thread>
#include <vector>

using dj::dbase::StringPool;

TEST(StringPool, EqualTextsShareOneIndexForTheWholeRun) {
  StringPool pool;
  EXPECT_EQ(pool.intern(u""), StringPool::kEmpty);
  EXPECT_EQ(pool.internUtf8("", 0), StringPool::kEmpty);
  const quint32 house = pool.intern(u"House");
  EXPECT_NE(house, StringPool::kEmpty);
  EXPECT_EQ(pool.internUtf8("House", 5), house);
  EXPECT_NE(pool.intern(u"house"), house);
  const QByteArray utf8 = QString("Ünïcødé ✓").toUtf8();
  EXPECT_EQ(pool.internUtf8(utf8.constData(), utf8.size()), pool.intern(u"Ünïcødé ✓"));
  // Invalid bytes read as QString::fromUtf8 reads them.
  const char bad[] = "\xC3\x28\xFF" "A";
  EXPECT_EQ(pool.value(pool.internUtf8(bad, 4)), QString::fromUtf8(bad, 4));
  const QString nul = QString::fromUtf8("a\0b", 3);
  EXPECT_EQ(pool.value(pool.intern(nul)), nul);
  EXPECT_NE(pool.intern(nul), pool.intern(u"a"));
  // Thousands of values: every index keeps its text as the pool grows.
  std::vector<quint32> indices;
  for (int n = 0; n < 5000; ++n) indices.push_back(pool.intern(QString("value %1").arg(n)));
  for (int n = 0; n < 5000; ++n) EXPECT_EQ(pool.value(indices[n]), QString("value %1").arg(n));
  EXPECT_EQ(pool.value(house), u"House");
}

// Texts of every kind come back unit for unit and stay where they are:
// readers hold views of them without a lock while the pool grows.
TEST(StringPool, TextsComeBackExactlyAndNeverMove) {
  const QString veryLong = QString(100'000, QChar(u'\u00e9')) + QStringLiteral("end");
  const QString nearBlock = QString(16'382, QChar(u'x'));
  const QString cases[] = {
      QStringLiteral("a"),
      QString::fromUtf8("Ünïcødé ✓ 日本語 🎵"),
      QString(QChar(0xd800)) + QStringLiteral("unpaired") + QChar(0xdc00),  // lone surrogates
      QStringLiteral("\u00ff\u0100"),  // both sides of one byte a character
      veryLong,                        // longer than any block
      QStringLiteral("after the long one"),
      nearBlock,
      nearBlock + QChar(u'y'),
      QStringLiteral(" leading and trailing spaces "),
  };
  StringPool pool;
  std::vector<quint32> indices;
  std::vector<QStringView> views;
  for (int round = 0; round < 3; ++round)
    for (const QString& text : cases) {
      const quint32 index = pool.intern(text);
      if (round == 0) {
        indices.push_back(index);
        views.push_back(pool.value(index));
      } else {
        EXPECT_EQ(index, indices[size_t(&text - cases)]);
      }
      // Thousands of short values between them fill several blocks.
      for (int n = 0; n < 2000; ++n) pool.intern(QString("filler %1 %2").arg(round).arg(n));
    }
  for (size_t n = 0; n < std::size(cases); ++n) {
    const QStringView value = pool.value(indices[n]);
    EXPECT_EQ(value.size(), cases[n].size()) << n;
    EXPECT_TRUE(value == cases[n]) << n;
    EXPECT_EQ(value.data(), views[n].data()) << n;
  }
  EXPECT_TRUE(pool.value(StringPool::kEmpty).isEmpty());
  EXPECT_EQ(pool.value(pool.intern(QString(QChar(0)))).size(), 1);
}

TEST(StringPool, ThreadsInternAndReadAtOnce) {
  StringPool pool;
  constexpr int kThreads = 4;
  constexpr int kValues = 3000;
  std::vector<std::vector<quint32>> seen(kThreads);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < kValues; ++n) {
        // Every thread interns the same texts, in a different order.
        const int value = (n * (t + 1) * 7919) % kValues;
        const QString text = QString("text %1").arg(value);
        const QByteArray bytes = text.toUtf8();
        const quint32 index = (n % 2) ? pool.intern(text) : pool.internUtf8(bytes.constData(), bytes.size());
        if (pool.value(index) != text) ++mismatches;
        seen[t].push_back(index);
        // Reading an older index while others append.
        if (!seen[t].empty() && pool.value(seen[t][n / 2]).isEmpty()) ++mismatches;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(pool.size(), quint32(kValues + 1));  // and the empty text
  for (int t = 1; t < kThreads; ++t)
    for (int n = 0; n < kValues; ++n) {
      const int value = (n * (t + 1) * 7919) % kValues;
      EXPECT_EQ(pool.value(seen[t][n]), QString("text %1").arg(value));
    }
}
