// The cover caches: keys, scaling, room.

#include "library/coverimagemanager.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace dj {
namespace {

// Tests the cover manager's file keys and its two picture caches, one for full-size images and one
// for scaled copies stored by key and requested size. Plain one-colour images are enough because
// the checks look at dimensions, byte counts and presence. The caches make room differently: the
// full-size one drops the entry unused for longest, the scaled one is emptied.
QImage solid(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

TEST(CoverFileKey, IsTheMd5OfAlbumSeparatorAndArtistInUtf8) {
  const auto md5 = [](const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
  };
  // The artist starts with "s" for a reason: a hex escape takes in every hex digit that follows,
  // so a name starting with a to f would change the separator.
  EXPECT_EQ(CoverImageManager::coverFileKey("Best Of", "Some Band"), md5("best of\x1fsome band"));
  // With album and artist given, the path in the third argument does not alter the key.
  EXPECT_EQ(CoverImageManager::coverFileKey("BEST of", "some BAND", "/x.mp3"),
            CoverImageManager::coverFileKey("best of", "Some Band"));
  EXPECT_EQ(CoverImageManager::coverFileKey("Кино", "Ёлка").size(), 32);
  // Keys that once collided: other scripts (all "?") and shifted splits.
  const QString distinct[] = {
      CoverImageManager::coverFileKey("ab", "c"),   CoverImageManager::coverFileKey("a", "bc"),
      CoverImageManager::coverFileKey("Кино", "x"), CoverImageManager::coverFileKey("Жара", "x"),
      CoverImageManager::coverFileKey("東京", "x"), CoverImageManager::coverFileKey("", "")};
  for (size_t i = 0; i < std::size(distinct); ++i)
    for (size_t j = i + 1; j < std::size(distinct); ++j) EXPECT_NE(distinct[i], distinct[j]);
}

TEST(CoverImageManager, ScalesToFitOrToCoverAndFallsBackToTheSecondKey) {
  CoverImageManager cache;
  const QImage wide = solid(400, 200);
  // For 400x200 in 64x64 the factors are 0.16 and 0.32: fitting takes the smaller and gives 64x32,
  // covering takes the larger and gives 128x64. For 100x20 they are 0.25 and 0.1, which gives
  // 40x20 and 100x50.
  const struct {
    QSize size;
    bool expand;
    QSize result;
  } cases[] = {{{64, 64}, false, {64, 32}},
               {{64, 64}, true, {128, 64}},
               {{100, 20}, false, {40, 20}},
               {{100, 20}, true, {100, 50}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expand);
    cache.addScaled("/a.mp3", c.size, wide, c.expand);
    // Copies are found by the size asked for, not by the size that came out. Rows that share a
    // size replace each other's copy.
    EXPECT_EQ(cache.getScaled("/a.mp3", c.size).size(), c.result);
  }
  // One pixel more in the request is already a miss.
  EXPECT_TRUE(cache.getScaled("/a.mp3", {65, 64}).isNull());
  cache.addScaled("/covers/x.jpg", {32, 32}, wide, false);
  EXPECT_EQ(cache.getImage("/b.mp3", "/covers/x.jpg", {32, 32}).size(), QSize(32, 16));
  EXPECT_TRUE(cache.getImage("/b.mp3", "", {32, 32}).isNull());
  EXPECT_TRUE(cache.contains("/b.mp3", "/covers/x.jpg"));
  EXPECT_FALSE(cache.contains("/b.mp3", ""));
  // A null image is not stored, so contains() does not report a cover that cannot be drawn.
  cache.addScaled("/c.mp3", {32, 32}, QImage(), false);
  EXPECT_FALSE(cache.contains("/c.mp3", ""));
}

TEST(CoverImageManager, MakesRoomByAgeForPicturesAndByWipingForScaledCopies) {
  CoverImageManager cache;
  const qint64 picture = solid(100, 100).sizeInBytes();  // 40000 bytes
  cache.setLimits(3 * picture, 3 * picture);
  cache.addFullSize("a", solid(100, 100));
  cache.addFullSize("b", solid(100, 100));
  cache.addFullSize("c", solid(100, 100));
  // Reading counts as use and moves "a" behind "b" and "c" in the order of removal.
  EXPECT_FALSE(cache.getFullSize("a").isNull());  // "b" is now the oldest use
  cache.addFullSize("d", solid(100, 100));
  EXPECT_TRUE(cache.getFullSize("b").isNull());
  for (const char* kept : {"a", "c", "d"}) EXPECT_FALSE(cache.getFullSize(kept).isNull()) << kept;
  EXPECT_EQ(cache.fullSizeBytes(), 3 * picture);
  // Replacing an entry counts it once; one picture above the limit is kept.
  cache.addFullSize("d", solid(100, 100));
  EXPECT_EQ(cache.fullSizeBytes(), 3 * picture);
  // 400x100 takes 160000 bytes, four pictures' worth against a limit of three. The others are
  // dropped and this one stays, so the total is exactly its own size.
  cache.addFullSize("huge", solid(400, 100));
  EXPECT_FALSE(cache.getFullSize("huge").isNull());
  EXPECT_EQ(cache.fullSizeBytes(), 4 * picture);

  for (const char* key : {"a", "b", "c"}) cache.addScaled(key, {100, 100}, solid(100, 100), false);
  EXPECT_EQ(cache.scaledBytes(), 3 * picture);
  // The three copies fill the limit exactly, so a fourth wipes them all and is then the only one
  // left.
  cache.addScaled("d", {100, 100}, solid(100, 100), false);
  for (const char* gone : {"a", "b", "c"}) EXPECT_FALSE(cache.contains(gone, "")) << gone;
  EXPECT_TRUE(cache.contains("d", ""));
  EXPECT_EQ(cache.scaledBytes(), picture);
}

}  // namespace
}  // namespace dj
