// Random older genre names through the decoder (run under AddressSanitizer
// too): nothing reads outside the name, "--" is always skipped and a name
// with nothing to decode comes back as it was.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "settings/genremap.h"

TEST(GenreDecode, RandomNames) {
  const QString alphabet = QStringLiteral(":-%0123456789abcdefABCDEFxyz");
  QRandomGenerator random(20261214);
  int skipped = 0;
  for (int n = 0; n < 100000; ++n) {
    QString name;
    const int length = int(random.bounded(24));
    for (int i = 0; i < length; ++i) name += alphabet[int(random.bounded(alphabet.size()))];
    const QString genre = dj::decodeOldGenreName(name);
    if (name.contains("--")) {
      ASSERT_TRUE(genre.isEmpty()) << name.toStdString();
      ++skipped;
    } else if (!name.contains('-') && !name.contains(':') && !name.contains('%')) {
      ASSERT_EQ(genre, name);
    }
  }
  EXPECT_GT(skipped, 1000);
}
