/*
 * Checks how skin pictures are loaded and how a design rectangle is scaled. The picture tests
 * write small PNG files under the test home directory and read them back through SkinImages,
 * looking at sharing, format and pixels. A counting message handler is installed only around the
 * loads that must fail, to show that they log nothing.
 */
#include "skin/controls/skinimages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "probeview.h"
#include "tests/support/testenv.h"

using dj::view::SkinImages;

namespace {
int g_imageMessages = 0;
// A Qt message handler is a plain function pointer and can't capture anything, hence the global
// counter.
void countMessages(QtMsgType, const QMessageLogContext&, const QString&) { ++g_imageMessages; }

QString writePicture(const QString& name, QColor colour) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(colour);
  const QString path = dj::test::homeDir() + QStringLiteral("/skin/") + name;
  QDir().mkpath(dj::test::homeDir() + QStringLiteral("/skin"));
  // An empty path reports a failed save, which the callers assert on.
  return image.save(path, "PNG") ? path : QString();
}
}  // namespace

TEST(SkinImages, OneDecodeIsSharedAndMissingPicturesAreQuietlyNull) {
  const QString path = writePicture("step_normal.png", Qt::green);
  ASSERT_FALSE(path.isEmpty());
  const QImage first = SkinImages::loadPath(path);
  const QImage second = SkinImages::loadPath(path);
  ASSERT_FALSE(first.isNull());
  // Equal cache keys mean that both images share one block of pixel data, which equal pixels alone
  // would not prove.
  EXPECT_EQ(first.cacheKey(), second.cacheKey());
  // The file was written from an RGB32 image, so this format comes from loading.
  EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);

  g_imageMessages = 0;
  QtMessageHandler previous = qInstallMessageHandler(countMessages);
  EXPECT_TRUE(SkinImages::loadPath(path + ".missing.png").isNull());
  EXPECT_TRUE(SkinImages::load("buttons/no_such_picture", "_hover.png").isNull());
  EXPECT_TRUE(SkinImages::load(QString(), "_normal.png").isNull());
  qInstallMessageHandler(previous);
  EXPECT_EQ(g_imageMessages, 0);
}

TEST(SkinImages, ABareNameIsLookedForAsPng) {
  const QString path = writePicture("frame_3.png", Qt::blue);
  ASSERT_FALSE(path.isEmpty());
  // Drops the four characters of ".png".
  const QString bare = path.left(path.size() - 4);
  const QImage image = SkinImages::loadPath(bare);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::blue));
}

TEST(DesignGeometry, ScalingTruncatesEachProduct) {
  dj::view::probe_view view(nullptr, ";;;;;");
  view.design = {10, 20, 101, 33};
  view.resize_received(1.5f, 2.0f);
  // 101 * 1.5 is 151.5, cut to 151.
  EXPECT_EQ(view.geometry(), QRect(15, 40, 151, 66));
  view.resize_received(0.999f, 0.5f);
  // Scaled from the design again, not from the last geometry: 9.99, 10, 100.899 and 16.5 become 9,
  // 10, 100 and 16. Rounding would give 10, 10, 101 and 17.
  EXPECT_EQ(view.geometry(), QRect(9, 10, 100, 16));
}
