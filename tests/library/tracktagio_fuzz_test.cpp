// Damaged copies of every tagged fixture: reading them neither crashes nor
// touches memory it should not (this test also runs under AddressSanitizer).

#include <gtest/gtest.h>

#include <QFile>
#include <random>

#include "audio/deck/bassstream.h"
#include "library/tracktagio.h"
#include "platform/sound/soundlinked.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/testenv.h"

namespace dj::dbase {
namespace {

// Flips bytes, cuts the file short, overwrites a run with 0x00 or 0xFF, or
// repeats a run, with the odds favouring the first kilobytes where the
// headers and tags are.
QByteArray damaged(QByteArray bytes, std::mt19937& random) {
  const auto at = [&](int limit) {
    const int n = std::max(1, int(bytes.size()));
    const int range = random() % 2 ? std::min(n, limit) : n;
    return int(random() % unsigned(range));
  };
  switch (random() % 4) {
    case 0:
      for (int i = 0, n = 1 + int(random() % 40); i < n && !bytes.isEmpty(); ++i)
        bytes[at(4096)] = char(random());
      break;
    case 1:
      bytes.truncate(at(8192));
      break;
    case 2: {
      const int start = at(4096);
      const int length = std::min(int(bytes.size()) - start, 1 + int(random() % 64));
      bytes.replace(start, length, QByteArray(length, random() % 2 ? '\0' : '\xFF'));
      break;
    }
    default: {
      const int start = at(4096);
      const QByteArray run = bytes.mid(start, 1 + int(random() % 256));
      bytes.insert(at(4096), run);
      break;
    }
  }
  return bytes;
}

TEST(TagFuzz, DamagedCopiesOfEveryFormatAreReadSafely) {
  ASSERT_TRUE(snd::bindLinkedModules());
  audio::installDeckServices();
  const QString dir = test::homeDir();
  std::mt19937 random(20240601);
  for (size_t i = 0; i < std::size(test::kTagFixtures); ++i) {
    const auto& fixture = test::kTagFixtures[i];
    SCOPED_TRACE(fixture.suffix);
    const QString source =
        test::writeTagFixture(dir, QString("src%1").arg(i), fixture, test::fixtureTags(), 0.5);
    ASSERT_FALSE(source.isEmpty());
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    const QString copy = dir + "/damaged." + fixture.suffix;
    for (int n = 0; n < 200; ++n) {
      ASSERT_TRUE(test::writeFile(copy, damaged(original, random)));
      AudioMediaInfo info;
      TrackTagIO io;
      ASSERT_TRUE(io.readTrackTags(copy, info, n % 2 == 0));
      EXPECT_TRUE(info.bpm == 0.0f || (info.bpm >= 40.0f && info.bpm <= 300.0f));
    }
  }
  snd::unbindModules();
}

}  // namespace
}  // namespace dj::dbase
