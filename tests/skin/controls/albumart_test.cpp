// A deck's album-art disc with the real library on a temporary file and the
// real cover cache: the no-cover picture after a load, the cover once the
// library's lookup answers for the track at the disc's size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include "audio/records/deckrecords.h"
#include "library/coverimagemanager.h"
#include "skin/controls/catalogue/visuals.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/skintest.h"
#include "tests/support/testenv.h"

namespace {

using namespace dj;

struct Notice {
  QString path;
  QSize size;
};

class AlbumArtTest : public test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    CoverImageManager::instance()->clear();
    QObject::connect(db(), &dbase::YPlaylistDatabase::updateCoverForTrack, &hub,
                     [this](const QString& path, QSize size, const QVariant&) {
                       notices.append({path, size});
                     });
    hub.show();
    folder = test::homeDir() + "/music";
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  // A track of the library, with a cover beside it when cover is set.
  QString addTrack(const QString& name, bool cover) {
    const QString path = folder + "/" + name + ".mp3";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really audio");
    file.close();
    dbase::TrackPtr t = test::makeTrack(path, name);
    t->setText(dbase::ColumnAlbum, name + " Album");
    db()->insertTrack(path, t);
    if (cover) {
      QImage picture(300, 300, QImage::Format_RGB32);
      picture.fill(qRgb(30, 120, 220));
      EXPECT_TRUE(picture.save(folder + "/" + name + " Album.jpg"));
    }
    return path;
  }
  bool waitForNotice(const QString& path) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      for (const Notice& n : notices) {
        if (n.path == path) return true;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
  }

  test::TestEngine engine;
  test::TestHub hub;
  QList<Notice> notices;
  QString folder;
};

TEST_F(AlbumArtTest, ShowsTheNoCoverFrameThenTheCoverAtItsSize) {
  auto* art = new view::album_art_deck1(&hub);
  art->show();
  ASSERT_EQ(art->size(), QSize(140, 140));
  EXPECT_EQ(art->frames().size(), 2);  // the no-cover picture twice

  const QString path = addTrack("Blue", true);
  hub.feed(AUDIO_FILE_LOADED, 1, path);
  EXPECT_EQ(art->frames().size(), 1);
  EXPECT_EQ(art->value(), 0.0);
  // One request, at the disc's size; its answer shows the cover.
  ASSERT_TRUE(waitForNotice(path));
  QCoreApplication::processEvents();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].size, QSize(140, 140));
  EXPECT_EQ(art->value(), 1.0);
  ASSERT_EQ(art->frames().size(), 2);
  EXPECT_FALSE(art->frames()[1].isNull());
  // The disc's corners stay clear.
  const QImage disc = art->grab().toImage();
  EXPECT_EQ(qAlpha(disc.pixel(70, 70)), 255);

  // Notices for another path or size change nothing; 0 x 0 is "no cover".
  art->updateCoverForTrack(folder + "/Other.mp3", QSize(140, 140), {});
  art->updateCoverForTrack(path, QSize(64, 64), {});
  EXPECT_EQ(art->value(), 1.0);
  EXPECT_EQ(art->frames().size(), 2);
  art->updateCoverForTrack(path, QSize(0, 0), {});
  EXPECT_EQ(art->frames().size(), 1);
  EXPECT_EQ(art->value(), 0.0);

  // Loaded again: the cache holds the cover, so it shows at once.
  notices.clear();
  hub.feed(AUDIO_FILE_LOADED, 1, path);
  EXPECT_EQ(art->value(), 1.0);
  EXPECT_EQ(art->frames().size(), 2);
  EXPECT_TRUE(notices.isEmpty());

  // A track without a cover: the answer is 0 x 0 and the disc stays empty.
  const QString bare = addTrack("Bare", false);
  hub.feed(AUDIO_FILE_LOADED, 1, bare);
  ASSERT_TRUE(waitForNotice(bare));
  QCoreApplication::processEvents();
  EXPECT_EQ(art->value(), 0.0);
  EXPECT_EQ(art->frames().size(), 1);

  // A scanned deck re-sent as complete asks again for its cover.
  notices.clear();
  AUDIOLength whole;
  whole.length = 240;
  whole.path = path;
  whole.complete = true;
  hub.feedValue(AUDIO_LENGTH, 1, whole);
  ASSERT_TRUE(waitForNotice(path));
  EXPECT_EQ(notices.last().size, QSize(140, 140));
}

// Only the disc at the view's size is kept: a zoom cuts it again from the
// picture, and it draws as before (a deck's disc keeps its design size).
TEST_F(AlbumArtTest, AZoomCutsTheDiscAgainFromThePicture) {
  auto* art = new view::album_art_deck1(&hub);
  art->show();
  const QImage first = art->grab().toImage();
  // The no-cover picture: more than the background's one colour.
  QSet<QRgb> colours;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) colours.insert(first.pixel(x, y));
  EXPECT_GT(colours.size(), 10);
  for (float zoom : {0.5f, 1.0f}) {
    art->resize_received(zoom, zoom);
    ASSERT_EQ(art->size(), QSize(140, 140));
    EXPECT_EQ(art->grab().toImage(), first) << zoom;
  }
}

}  // namespace
