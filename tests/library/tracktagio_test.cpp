// Tag reading and writing on real files of every format.

#include "library/tracktagio.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <csignal>
#include <cstring>
#include <random>

#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include "audio/deck/bassstream.h"
#include "library/cappedimage.h"
#include "library/supportedfiles.h"
#include "library/track.h"
#include "platform/sound/soundlinked.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/testenv.h"

namespace dj::dbase {
namespace {

using test::kTagFixtures;

// Every test on this fixture runs with the linked sound modules bound and the deck services
// installed, since reads of stream information go through the decoder. The helpers cover the usual
// round trip: write a tagged fixture into the test home folder, read it through a new TrackTagIO,
// and take the raw bytes for before-and-after comparisons.
class TagIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on unbound
    // modules; TearDown still runs.
    ASSERT_TRUE(snd::bindLinkedModules());
    audio::installDeckServices();
  }
  void TearDown() override { snd::unbindModules(); }

  // Entry 1 of the fixture table is an MP3. The path returned is built from the name, so two calls
  // with the same name in one test write to the same file.
  static QString mp3(const QString& name, const test::AudioFileTags& tags = test::fixtureTags()) {
    return test::writeTagFixture(test::homeDir(), name, kTagFixtures[1], tags);
  }
  // The info is new on each call and the reader's result is dropped, so a field nothing was read
  // into shows its default. Tests that need the result or prefilled fields call readTrackTags
  // themselves.
  static AudioMediaInfo read(const QString& path, bool cover = false) {
    AudioMediaInfo info;
    TrackTagIO().readTrackTags(path, info, cover);
    return info;
  }
  // A path that cannot be opened gives an empty array, the same as an empty file. Comparisons for
  // a missing file or a folder therefore compare empty with empty.
  static QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// The encoding has to be named: TagLib takes a plain std::string as Latin-1 by default, which
// would turn each Cyrillic letter into two wrong characters.
TagLib::String utf8(const QString& text) {
  return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// Runs `edit` on the MP3's ID3v2 tag (created when missing) and saves.
template <class Edit>
void editId3v2(const QString& path, Edit edit, int tags = TagLib::MPEG::File::AllTags) {
  TagLib::MPEG::File file(QFile::encodeName(path).constData());
  // A fatal assertion in a helper returns from the helper only. The calling test goes on with the
  // file as it was and then fails on its own expectations.
  ASSERT_TRUE(file.isValid());
  edit(file.ID3v2Tag(true));
  // Saving as ID3v2.4 keeps the frames in the encodings the tests chose, UTF-8 and UTF-16BE
  // included, which older versions do not have. DoNotDuplicate stops TagLib from copying texts
  // between the ID3v1 and ID3v2 tags, so a test sees only what its edit put there.
  ASSERT_TRUE(
      file.save(tags, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
}

// The frame is allocated here and owned by the tag once passed to addFrame, which deletes it with
// the tag. The MIME type is fixed, so the bytes should be a JPEG.
TagLib::ID3v2::AttachedPictureFrame* picture(const QByteArray& bytes,
                                             TagLib::ID3v2::AttachedPictureFrame::Type type) {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType("image/jpeg");
  frame->setType(type);
  frame->setPicture(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
  return frame;
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(TagIOTest, EachFormatGivesItsTextsAndItsStreamInformation) {
  // One row for each entry of kTagFixtures, in the same order, because the loop below uses one
  // index for both. A fixture added to the table needs a row here too, or expected[i] reads past
  // the end.
  struct Expected {
    const char* composer;
    const char* albumArtist;
    const char* comment;
  };
  // What each container's muxer stores of the fixture's texts: FFmpeg puts
  // a comment into ID3v2 and ASF tags under names of its own, and the INFO
  // list has no composer or album artist.
  const Expected expected[] = {
      {"A. Writer", "Various", ""},        {"A. Writer", "Various", ""},
      {"A. Writer", "Various", ""},        {"A. Writer", "Various", ""},
      {"A. Writer", "Various", "warm-up"}, {"A. Writer", "Various", "warm-up"},
      {"A. Writer", "Various", ""},        {"", "", "warm-up"},
  };
  for (size_t i = 0; i < std::size(kTagFixtures); ++i) {
    const auto& fixture = kTagFixtures[i];
    SCOPED_TRACE(std::string(fixture.suffix) + " id3v2." + std::to_string(fixture.id3v2Version));
    // The index goes into the file name because several fixtures share a suffix: entries 0 and 1
    // are both MP3s and would otherwise overwrite each other. The trace adds the ID3v2 version for
    // the same reason.
    const QString path = test::writeTagFixture(test::homeDir(), QString("f%1").arg(i), fixture);
    ASSERT_FALSE(path.isEmpty());
    const AudioMediaInfo info = read(path);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.fileName, QFileInfo(path).fileName());
    EXPECT_EQ(info.title, "Night Drive");
    EXPECT_EQ(info.artist, "The Lamps");
    EXPECT_EQ(info.album, "Roads");
    EXPECT_EQ(info.genre, "Techno");
    EXPECT_EQ(info.year, "2019");
    EXPECT_EQ(info.trackNumber, "7");
    EXPECT_EQ(info.comment, expected[i].comment);
    EXPECT_EQ(info.composer, expected[i].composer);
    EXPECT_EQ(info.albumArtist, expected[i].albumArtist);
    AudioMediaInfo probed;
    audio::probeFileInfo(path, probed);
    // The length is checked twice: closely against what the decoder measures, and loosely against
    // the nominal 2 seconds, since lossy encoders pad the audio.
    EXPECT_NEAR(info.lengthSeconds, probed.lengthSeconds, 0.05);
    EXPECT_NEAR(info.lengthSeconds, 2.0, 0.1);
    EXPECT_FLOAT_EQ(info.sampleRate, 44100.0f);
    // Kilobits per second from the size of the whole file, tags included: one kilobit is 125
    // bytes, and adding 0.5 before the cut to int rounds to the nearest. For example, 40100 bytes
    // over 2 s give 40100 / 250 = 160.4, and int(160.9) is 160.
    EXPECT_EQ(info.bitrate,
              double(int(double(QFileInfo(path).size()) / (125.0 * info.lengthSeconds) + 0.5)));
    EXPECT_TRUE(info.cover.isNull());
  }
}

// What a header claims and what the decoder finds: a length the file cannot
// hold is the decoder's; a file the tag reader finds invalid but the
// decoder plays has the decoder's texts.
TEST_F(TagIOTest, WhereTheHeaderCannotBeTakenTheDecoderSays) {
  const QString mp3 = test::writeTagFixture(test::homeDir(), "lie", kTagFixtures[0]);
  const QString ogg = test::writeTagFixture(test::homeDir(), "video", kTagFixtures[5]);
  ASSERT_FALSE(mp3.isEmpty() || ogg.isEmpty());
  // 31:27 claimed in 8 KB, and 217 s in 40 KB (its whole 2 s).
  const QString big = test::homeDir() + "/lie-whole.mp3";
  // The copy is made before either header is changed, because each file then gets a false length
  // of its own. QFile::copy does not overwrite, so the target must not exist yet.
  ASSERT_TRUE(QFile::copy(mp3, big));
  ASSERT_TRUE(test::makeVbrHeaderLie(big, 217.0, QFileInfo(big).size()));
  ASSERT_TRUE(test::makeVbrHeaderLie(mp3, 1887.0, 8192));
  ASSERT_TRUE(test::putVideoStreamFirst(ogg));
  // The bounds follow from the sizes: if about 40 KB hold 2 s, 8 KB hold about 0.4 s, which lies
  // between 0.2 and 0.8. The other two files keep all their audio and must come out near 2 s.
  const struct {
    QString path;
    double shortest, longest;
    const char* title;
  } cases[] = {
      {mp3, 0.2, 0.8, "Night Drive"},
      {big, 1.9, 2.1, "Night Drive"},
      {ogg, 1.9, 2.1, "Night Drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const AudioMediaInfo info = read(c.path);
    EXPECT_GE(info.lengthSeconds, c.shortest);
    EXPECT_LE(info.lengthSeconds, c.longest);
    EXPECT_EQ(info.title, c.title);
    EXPECT_EQ(info.artist, "The Lamps");
    EXPECT_EQ(info.album, "Roads");
  }
}

// Both ends of the range are included, spaces around the number are dropped, and a decimal comma
// makes the text invalid. The nan case matters because nan compares false with both bounds: a test
// that only rejects values below 40 or above 300 would let it through.
TEST_F(TagIOTest, BpmTextsOutsideFortyToThreeHundredReadAsZero) {
  const struct {
    const char* text;
    float bpm;
  } cases[] = {{"39.9", 0.0f},     {"40", 40.0f},     {"300", 300.0f}, {"300.5", 0.0f},
               {"128.50", 128.5f}, {"x", 0.0f},       {"", 0.0f},      {"nan", 0.0f},
               {"inf", 0.0f},      {" 126 ", 126.0f}, {"128,5", 0.0f}};
  const QString path = mp3("bpm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    editId3v2(path, [&](TagLib::ID3v2::Tag* tag) {
      // The same file serves all cases, and addFrame appends instead of replacing. Without this
      // the frame of the previous case would stay in front of the new one.
      tag->removeFrames("TBPM");
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
      frame->setText(c.text);
      tag->addFrame(frame);
    });
    EXPECT_FLOAT_EQ(read(path).bpm, c.bpm);
  }
}

TEST_F(TagIOTest, Id3v2TextsAreDecodedByTheirFramesEncoding) {
  const QString path = mp3("encodings");
  // A UTF-16 frame with a big-endian byte-order mark, as the tag library
  // itself never writes one: frame header (ID3v2.4) and body by hand.
  const QByteArray beText =
      QByteArray("\x01\xFE\xFF", 3) + QByteArray("\x04\x1D\x04\x3E\x04\x47\x04\x4C", 8);  // "Ночь"
  // A frame header is ten bytes: the name, a four-byte size and two flag bytes. The body is 1
  // encoding byte + 2 mark bytes + 8 text bytes = 11. ID3v2.4 sizes use seven bits per byte, so a
  // single size byte is right only while the body stays below 128 bytes. The explicit lengths keep
  // the zero bytes, which would otherwise end the strings.
  QByteArray beFrame = QByteArray("TALB", 4) + QByteArray("\0\0\0", 3) + char(beText.size()) +
                       QByteArray("\0\0", 2) + beText;
  editId3v2(path, [&](TagLib::ID3v2::Tag* tag) {
    tag->removeFrames("TIT2");
    tag->removeFrames("TPE1");
    tag->removeFrames("TALB");
    tag->removeFrames("TCOM");
    tag->removeFrames("TPE2");
    // Latin-1 with byte 0x80 and 0x9D (unassigned in Windows-1252).
    auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::Latin1);
    title->setText(TagLib::String("5 \x80 Set \x9D", TagLib::String::Latin1));
    tag->addFrame(title);
    auto* artist = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF16);
    artist->setText(utf8("Ѐлка ünd Ω"));  // with the byte-order mark, little-endian
    tag->addFrame(artist);
    auto* composer = new TagLib::ID3v2::TextIdentificationFrame("TCOM", TagLib::String::UTF16BE);
    composer->setText(utf8("Ивáн"));
    tag->addFrame(composer);
    auto* albumArtist = new TagLib::ID3v2::TextIdentificationFrame("TPE2", TagLib::String::UTF8);
    albumArtist->setText(utf8("Zoë ♪"));
    tag->addFrame(albumArtist);
    tag->addFrame(new TagLib::ID3v2::TextIdentificationFrame(
        TagLib::ByteVector(beFrame.constData(), unsigned(beFrame.size()))));
  });
  const AudioMediaInfo info = read(path);
  // A Latin-1 frame is read as Windows-1252: byte 0x80 becomes the euro sign, while 0x9D, which
  // has no character there, stays U+009D and is not dropped.
  EXPECT_EQ(info.title, QString::fromUtf8("5 € Set \u009D"));
  EXPECT_EQ(info.artist, QString::fromUtf8("Ѐлка ünd Ω"));
  EXPECT_EQ(info.composer, QString::fromUtf8("Ивáн"));
  EXPECT_EQ(info.albumArtist, QString::fromUtf8("Zoë ♪"));
  EXPECT_EQ(info.album, QString::fromUtf8("Ночь"));
}

TEST_F(TagIOTest, Id3v1IsReadOnlyWhenTheId3v2TagIsMissingOrHoldsNothing) {
  test::AudioFileTags none;
  // Adds an ID3v1 tag behind the audio, either beside the ID3v2 tag or in its place. The texts
  // differ from the fixture's and the 0x80 byte checks that ID3v1 texts get the same Windows-1252
  // reading as Latin-1 frames.
  const auto addId3v1 = [](const QString& path, bool dropId3v2) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (dropId3v2) file.strip(TagLib::MPEG::File::ID3v2);
    TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(true);
    v1->setTitle(TagLib::String("Old \x80 Tune", TagLib::String::Latin1));
    v1->setArtist("Old Band");
    v1->setYear(1984);
    v1->setTrack(3);
    // Only the ID3v1 tag is saved, and StripNone leaves other tags in the file alone. With
    // StripOthers the ID3v2 tag would go as well, and the case with both tags could not be built.
    file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone);
  };
  // Only ID3v1.
  const QString only = mp3("v1only", none);
  addId3v1(only, true);
  {
    // Confirms the starting point with TagLib itself, as a leftover ID3v2 tag would change which
    // reader path is tested. The block closes this handle before the file is read again.
    TagLib::MPEG::File check(QFile::encodeName(only).constData());
    ASSERT_FALSE(check.hasID3v2Tag());
  }
  AudioMediaInfo info = read(only);
  EXPECT_EQ(info.title, QString::fromUtf8("Old € Tune"));
  EXPECT_EQ(info.artist, "Old Band");
  EXPECT_EQ(info.year, "1984");
  EXPECT_EQ(info.trackNumber, "3");

  // An ID3v2 tag without frames in front: the ID3v1 tag is read.
  QByteArray bytes = bytesOf(only);
  // A ten-byte header with a size field of 0x10 = 16, followed by 16 zero bytes of padding: 26
  // bytes that form a valid tag without a single frame. The size must match the padding, or the
  // audio would be looked for in the wrong place.
  const QByteArray emptyV2 = QByteArray("ID3\x04\0\0\0\0\0\x10", 10) + QByteArray(16, '\0');
  ASSERT_TRUE(test::writeFile(test::homeDir() + "/emptyv2.mp3", emptyV2 + bytes));
  {
    TagLib::MPEG::File check(QFile::encodeName(test::homeDir() + "/emptyv2.mp3").constData());
    ASSERT_TRUE(check.hasID3v2Tag());
  }
  EXPECT_EQ(read(test::homeDir() + "/emptyv2.mp3").title, QString::fromUtf8("Old € Tune"));

  // Both tags with texts: nothing comes from the ID3v1 tag, and an absent
  // year or track number reads "0".
  const QString both = mp3("both", test::AudioFileTags{{{"title", "New"}}});
  addId3v1(both, false);
  info = read(both);
  EXPECT_EQ(info.title, "New");
  EXPECT_EQ(info.artist, "");
  EXPECT_EQ(info.year, "0");
  EXPECT_EQ(info.trackNumber, "0");
}

TEST_F(TagIOTest, TheSuffixChoosesTheReader) {
  // Upper-case suffixes are read as their kind; flac and no suffix give the
  // stream only.
  const QString upper = test::homeDir() + "/LOUD.MP3";
  ASSERT_TRUE(QFile::copy(mp3("loud"), upper));
  EXPECT_EQ(read(upper).title, "Night Drive");
  for (const char* name : {"plain.flac", "nosuffix"}) {
    SCOPED_TRACE(name);
    const QString path = test::homeDir() + "/" + name;
    // The content is FLAC under both names, and tags are written into it, so the empty title below
    // shows that they are not read. FLAC keeps the exact sample count, 88200 / 44100 = 2.0 s,
    // which allows an exact comparison of the length.
    ASSERT_EQ(test::writeAudioFile(path.toStdString(), "flac", 44100, 2,
                                   test::testSignal(88200, 2, 44100), test::fixtureTags()),
              "");
    AudioMediaInfo info = read(path);
    EXPECT_EQ(info.title, "");
    EXPECT_DOUBLE_EQ(info.lengthSeconds, 2.0);
    EXPECT_FLOAT_EQ(info.sampleRate, 44100.0f);
    EXPECT_GT(info.bitrate, 0.0);
    // read returns a new info, so the zero length is the result of the cover read and not a
    // leftover of the read before.
    info = read(path, true);
    EXPECT_EQ(info.lengthSeconds, 0.0);
  }
}

TEST_F(TagIOTest, TheFirstPictureIsTheCover) {
  const QString path = mp3("covers");
  // The pictures differ in size so that the result tells which was taken. The one typed Other
  // comes first and wins over the later FrontCover: position decides, not type.
  editId3v2(path, [](TagLib::ID3v2::Tag* tag) {
    tag->addFrame(picture(test::jpeg(32, 16, Qt::red), TagLib::ID3v2::AttachedPictureFrame::Other));
    tag->addFrame(
        picture(test::jpeg(64, 64, Qt::blue), TagLib::ID3v2::AttachedPictureFrame::FrontCover));
  });
  AudioMediaInfo info = read(path, true);
  EXPECT_EQ(info.cover.size(), QSize(32, 16));
  EXPECT_EQ(info.title, "Night Drive");
  EXPECT_EQ(info.lengthSeconds, 0.0);  // a cover read does not measure the stream
  // Without the cover flag no picture is decoded.
  EXPECT_TRUE(read(path, false).cover.isNull());

  // A WAV file's cover read takes only the picture.
  const QString wav = test::writeTagFixture(test::homeDir(), "cover", kTagFixtures[7]);
  {
    TagLib::RIFF::WAV::File file(QFile::encodeName(wav).constData());
    // The title is added so that the cover read has a text it could return. It must come back
    // empty there, unlike for the MP3 above, while a plain read shows it.
    file.ID3v2Tag()->setTitle("Loop 1");
    file.ID3v2Tag()->addFrame(
        picture(test::jpeg(20, 10, Qt::green), TagLib::ID3v2::AttachedPictureFrame::FrontCover));
    ASSERT_TRUE(file.save());
  }
  info = read(wav, true);
  EXPECT_EQ(info.cover.size(), QSize(20, 10));
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(read(wav).title, "Loop 1");

  // MP4 cover and several composers.
  const QString m4a = test::writeTagFixture(test::homeDir(), "covr", kTagFixtures[4]);
  {
    TagLib::MP4::File file(QFile::encodeName(m4a).constData());
    TagLib::StringList composers;
    composers.append("Ann");
    composers.append("Bo");
    // \251 is the octal form of byte 0xA9, which starts this MP4 item name. Octal escapes end
    // after three digits, so the letters behind it are not swallowed. The item holds two strings,
    // which the reader joins with a comma and a space.
    file.tag()->setItem("\251wrt", composers);
    const QByteArray png = test::jpeg(12, 8, Qt::yellow);
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG,
                                        TagLib::ByteVector(png.constData(), unsigned(png.size()))));
    file.tag()->setItem("covr", covers);
    file.tag()->setItem("tmpo", TagLib::MP4::Item(int(126)));
    ASSERT_TRUE(file.save());
  }
  info = read(m4a, true);
  EXPECT_EQ(info.composer, "Ann, Bo");
  EXPECT_FLOAT_EQ(info.bpm, 126.0f);
  EXPECT_EQ(info.cover.size(), QSize(12, 8));
}

TEST_F(TagIOTest, EveryFormatsPictureIsReadWithTheCoverFlag) {
  for (size_t i = 0; i < std::size(kTagFixtures); ++i) {
    const auto& fixture = kTagFixtures[i];
    SCOPED_TRACE(std::string(fixture.suffix) + " id3v2." + std::to_string(fixture.id3v2Version));
    const QString path = test::writeTagFixture(test::homeDir(), QString("p%1").arg(i), fixture);
    // Without a picture the cover must be null, which shows that the one found after addPicture is
    // the one just added.
    EXPECT_TRUE(read(path, true).cover.isNull());
    ASSERT_TRUE(test::addPicture(path, fixture.suffix, test::jpeg(24, 12, Qt::red)));
    const AudioMediaInfo info = read(path, true);
    EXPECT_EQ(info.cover.size(), QSize(24, 12));
    // JPEG is lossy, so the red is checked against a threshold instead of an exact value.
    EXPECT_EQ(QColor(info.cover.pixel(5, 5)).red() > 200, true);
    EXPECT_EQ(info.lengthSeconds, 0.0);
    EXPECT_TRUE(read(path, false).cover.isNull());
  }
}

// Pictures with a side above 2048 pixels are scaled down with their proportions kept; anything
// refused gives a null image. This needs no sound modules, hence a plain TEST without the fixture.
TEST(CappedImage, DecodesWithinItsLimits) {
  QImage big(3000, 1500, QImage::Format_RGB32);
  big.fill(Qt::gray);
  QByteArray bigPng;
  {
    QBuffer buffer(&bigPng);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
  }
  // A PNG header that claims 100000 x 100000 pixels, and nothing behind it.
  QByteArray huge =
      QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00806000000");
  // These four bytes fill the place of the header chunk's checksum. At four bytes a pixel, the
  // claimed picture would take 40 GB, so it has to be turned down before memory for its pixels is
  // requested.
  huge += QByteArray(4, '\0');
  std::mt19937 random(7);
  QByteArray noise(20 * 1024 * 1024, '\0');
  for (char& c : noise) c = char(random());
  QByteArray jpegTooWide = test::jpeg(9000, 8, Qt::red);
  // An invalid QSize() marks the cases that must give a null image. The scaled sizes bring the
  // longer side to 2048: 4096 x 1024 is halved to 2048 x 512, and 3000 x 1500 becomes 2048 x 1024.
  const struct {
    const char* name;
    QByteArray bytes;
    QSize size;
  } cases[] = {
      {"small jpeg", test::jpeg(40, 30, Qt::red), QSize(40, 30)},
      {"large jpeg scaled", test::jpeg(4096, 1024, Qt::red), QSize(2048, 512)},
      {"large png scaled", bigPng, QSize(2048, 1024)},
      {"wider than 8192", jpegTooWide, QSize()},
      {"png header of 100000 px", huge, QSize()},
      {"20 MiB of noise", noise, QSize()},
      {"16 MiB of noise", noise.left(16 * 1024 * 1024), QSize()},
      {"empty", QByteArray(), QSize()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = CappedImage::decode(c.bytes);
    if (c.size.isValid()) {
      EXPECT_EQ(image.size(), c.size);
    } else {
      EXPECT_TRUE(image.isNull());
    }
  }
  // Files: the same limits, and a file above 16 MiB is not read at all.
  const QString dir = test::homeDir();
  ASSERT_TRUE(test::writeFile(dir + "/big.bin", noise));
  ASSERT_TRUE(test::writeFile(dir + "/ok.jpg", test::jpeg(8, 8, Qt::red)));
  EXPECT_TRUE(CappedImage::load(dir + "/big.bin").isNull());
  EXPECT_TRUE(CappedImage::load(dir + "/missing.jpg").isNull());
  EXPECT_TRUE(CappedImage::load(dir).isNull());
  EXPECT_EQ(CappedImage::load(dir + "/ok.jpg").size(), QSize(8, 8));
}

TEST_F(TagIOTest, BadFilesLeaveTheFieldsAsTheyWere) {
  const QString dir = test::homeDir();
  const QByteArray good = bytesOf(mp3("good"));
  std::mt19937 random(11);
  QByteArray foreign(5000, '\0');
  for (char& c : foreign) c = char(random());
  const struct {
    const char* name;
    QByteArray bytes;
  } contents[] = {{"empty", {}},
                  {"text", "just some words\n"},
                  {"noise", foreign},
                  {"png", test::jpeg(4, 4, Qt::red)}};
  // The supported suffixes send the same bad bytes through each tag reader; flac and xyz add a
  // stream without tag reading and an unknown suffix.
  for (const QString& suffix : supportedExtensions() + QStringList{"flac", "xyz"}) {
    for (const auto& c : contents) {
      SCOPED_TRACE((suffix + " " + c.name).toStdString());
      const QString path = dir + "/bad_" + c.name + "." + suffix;
      ASSERT_TRUE(test::writeFile(path, c.bytes));
      for (bool cover : {false, true}) {
        // The fields are filled beforehand because a default value could not show whether the
        // reader had cleared it. The reader returns true even for these files, so a caller cannot
        // take true to mean that tags were found.
        AudioMediaInfo info;
        info.title = "kept";
        info.year = "1999";
        info.bpm = 120.0f;
        EXPECT_TRUE(TrackTagIO().readTrackTags(path, info, cover));
        EXPECT_EQ(info.title, "kept");
        EXPECT_EQ(info.year, "1999");
        EXPECT_FLOAT_EQ(info.bpm, 120.0f);
        EXPECT_TRUE(info.cover.isNull());
      }
    }
  }
  // A truncated file and a name that is no UTF-8.
  ASSERT_TRUE(test::writeFile(dir + "/cut.mp3", good.left(3000)));
  AudioMediaInfo cut;
  EXPECT_TRUE(TrackTagIO().readTrackTags(dir + "/cut.mp3", cut, false));
  // The bytes 0xFF and 0xFE never occur in UTF-8, so a QString cannot carry this name faithfully.
  // That is why the file is created with fopen and later removed with unlink.
  const QByteArray rawName = QFile::encodeName(dir) + "/\xff\xfe name.mp3";
  {
    FILE* f = std::fopen(rawName.constData(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(good.constData(), 1, size_t(good.size()), f);
    std::fclose(f);
  }
  for (const QString& entry : QDir(dir).entryList({"*name.mp3"})) {
    AudioMediaInfo info;
    EXPECT_TRUE(TrackTagIO().readTrackTags(dir + "/" + entry, info, false));
  }
  ::unlink(rawName.constData());  // Qt could not remove it with the folder
}

// ---------------------------------------------------------------------------
// Writing

QVector<QString> trackTexts(const QString& title) {
  // The writer takes its texts by column index, so the vector must have TrackColumnCount entries.
  // Columns left empty mean that the text is to be removed, not left alone. The file path column
  // has no say in where the tags go; the path argument decides that.
  QVector<QString> texts(TrackColumnCount);
  texts[ColumnTitle] = title;
  texts[ColumnArtist] = QString::fromUtf8("Кино");
  texts[ColumnAlbum] = QString::fromUtf8("Группа крови");
  texts[ColumnGenre] = "Rock";
  texts[ColumnComment] = QString::fromUtf8("ёлка € ok");
  texts[ColumnYear] = "1988";
  texts[ColumnTracknumber] = "4";
  texts[ColumnComposer] = QString::fromUtf8("Виктор Цой");
  texts[ColumnAlbumArtist] = "Kino";
  texts[ColumnBpm] = "128";
  texts[ColumnFilePath] = "ignored";
  return texts;
}

// An ASF header whose counts or sizes promise more than its bytes hold is
// not handed to the tag library (a few kilobytes kept it busy for seconds
// and took half a gigabyte); the stream information still comes from the
// decoder. A written tag is refused the same way.
TEST_F(TagIOTest, AnAsfHeaderThatPromisesMoreThanItHoldsIsNotParsed) {
  const QString dir = test::homeDir();
  const QString source = test::writeTagFixture(dir, "asf", kTagFixtures[6]);
  const QByteArray good = bytesOf(source);
  // Shows that the undamaged file gives a title, so a title still "kept" in the cases below is due
  // to the changed bytes.
  ASSERT_FALSE(read(source).title.isEmpty());  // the sound file has its tags
  // Overwrites width bytes at the offset with the value, lowest byte first as ASF stores numbers.
  // The array is taken by value, so every case starts from the untouched file.
  const auto put = [](QByteArray bytes, int at, quint64 value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = char(value >> (8 * i));
    return bytes;
  };
  static const char kContent[] = "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50";
  const int content = int(good.indexOf(QByteArray(kContent, 16)));
  // indexOf gives -1 when the object is not found; the check stops the test before that is used as
  // an offset. Anything up to 30 would lie in the header object's own 30 bytes.
  ASSERT_GT(content, 30);
  // The offsets follow the ASF layout: the header object has a 16-byte identifier, its size at 16
  // and its object count at 24, and the first inner object starts at 30 with its size 16 bytes in.
  // The content object's count follows its identifier and size, at 16 + 8 = 24. The second case
  // claims just one byte more than the file has.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"countless objects", put(good, 24, 0xFFFFFFFFu, 4)},
      {"header past the end", put(good, 16, quint64(good.size()) + 1, 8)},
      {"object past the header", put(good, 30 + 16, 0x7FFFFFFFFFFFull, 8)},
      {"countless attributes", put(good, content + 24, 0xFFFF, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/hostile.wma";
    ASSERT_TRUE(test::writeFile(path, c.bytes));
    AudioMediaInfo info;
    info.title = "kept";
    EXPECT_TRUE(TrackTagIO().readTrackTags(path, info, false));
    EXPECT_EQ(info.title, "kept");
    EXPECT_GT(info.lengthSeconds, 0.0);
    // A refused write must also leave the file unchanged, so the bytes are compared and not only
    // the result.
    EXPECT_FALSE(TrackTagIO().writeTrackTags(path, trackTexts("new")));
    EXPECT_EQ(bytesOf(path), c.bytes);
  }
}

TEST_F(TagIOTest, WrittenTextsReadBackInEveryFormat) {
  for (size_t i = 0; i < std::size(kTagFixtures); ++i) {
    const auto& fixture = kTagFixtures[i];
    SCOPED_TRACE(std::string(fixture.suffix) + " id3v2." + std::to_string(fixture.id3v2Version));
    const QString path = test::writeTagFixture(test::homeDir(), QString("w%1").arg(i), fixture);
    ASSERT_FALSE(path.isEmpty());
    const AudioMediaInfo before = read(path);
    const QString title = QString::fromUtf8("Звезда по имени Солнце");
    ASSERT_TRUE(TrackTagIO().writeTrackTags(path, trackTexts(title)));
    const AudioMediaInfo info = read(path);
    EXPECT_EQ(info.title, title);
    EXPECT_EQ(info.artist, QString::fromUtf8("Кино"));
    EXPECT_EQ(info.album, QString::fromUtf8("Группа крови"));
    EXPECT_EQ(info.genre, "Rock");
    EXPECT_EQ(info.comment, QString::fromUtf8("ёлка € ok"));
    EXPECT_EQ(info.year, "1988");
    EXPECT_EQ(info.trackNumber, "4");
    EXPECT_EQ(info.composer, QString::fromUtf8("Виктор Цой"));
    EXPECT_EQ(info.albumArtist, "Kino");
    EXPECT_FLOAT_EQ(info.bpm, 128.0f);
    // The audio is untouched.
    EXPECT_NEAR(info.lengthSeconds, before.lengthSeconds, 0.001);
    EXPECT_FLOAT_EQ(info.sampleRate, before.sampleRate);

    // Cleared texts are removed; an unparsable year writes none.
    QVector<QString> cleared(TrackColumnCount);
    // The file still holds all the texts of the first write, so each empty field below proves a
    // removal. The year reads "0", the value for a file without one.
    cleared[ColumnTitle] = "Only";
    cleared[ColumnYear] = "x";
    ASSERT_TRUE(TrackTagIO().writeTrackTags(path, cleared));
    AudioMediaInfo after = read(path);
    EXPECT_EQ(after.title, "Only");
    EXPECT_EQ(after.year, "0");
    EXPECT_EQ(after.composer, "");
    EXPECT_EQ(after.albumArtist, "");
    EXPECT_FLOAT_EQ(after.bpm, 0.0f);
  }
}

TEST_F(TagIOTest, WritingEdgeCases) {
  // An MP3 with only an ID3v1 tag gains an ID3v2 tag.
  const QString v1 = mp3("v1", test::AudioFileTags{});
  {
    TagLib::MPEG::File file(QFile::encodeName(v1).constData());
    file.strip(TagLib::MPEG::File::ID3v2);
    file.ID3v1Tag(true)->setTitle("Old");
    file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone);
  }
  // ID3v1 texts are single-byte, so a Cyrillic title that reads back intact must come from the new
  // ID3v2 tag and not from the old one.
  ASSERT_TRUE(TrackTagIO().writeTrackTags(v1, trackTexts(QString::fromUtf8("Новая"))));
  EXPECT_EQ(read(v1).title, QString::fromUtf8("Новая"));
  {
    TagLib::MPEG::File file(QFile::encodeName(v1).constData());
    EXPECT_TRUE(file.hasID3v2Tag());
  }

  // Clearing the BPM removes every TBPM frame and still writes the others.
  const QString m = mp3("extras");
  // Two BPM frames are added because removing only the first would leave the second to be read as
  // the file's BPM.
  editId3v2(m, [](TagLib::ID3v2::Tag* tag) {
    for (const char* bpm : {"120", "121"}) {
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
      frame->setText(bpm);
      tag->addFrame(frame);
    }
  });
  QVector<QString> texts = trackTexts("T");
  texts[ColumnBpm] = "";
  texts[ColumnComposer] = "";
  ASSERT_TRUE(TrackTagIO().writeTrackTags(m, texts));
  {
    TagLib::MPEG::File file(QFile::encodeName(m).constData());
    EXPECT_TRUE(file.ID3v2Tag()->frameList("TBPM").isEmpty());
    EXPECT_TRUE(file.ID3v2Tag()->frameList("TCOM").isEmpty());
    // Exactly one frame: the new album artist replaces the fixture's own instead of being added
    // next to it.
    ASSERT_EQ(file.ID3v2Tag()->frameList("TPE2").size(), 1u);
    EXPECT_EQ(file.ID3v2Tag()->frameList("TPE2").front()->toString(), "Kino");
  }

  // WMA, named in capitals: the BPM is a text attribute.
  const QString wma = test::homeDir() + "/LOUD.WMA";
  ASSERT_TRUE(QFile::rename(test::writeTagFixture(test::homeDir(), "loud", kTagFixtures[6]), wma));
  texts = trackTexts("W");
  texts[ColumnBpm] = "127.5";
  ASSERT_TRUE(TrackTagIO().writeTrackTags(wma, texts));
  {
    TagLib::ASF::File file(QFile::encodeName(wma).constData());
    const TagLib::ASF::AttributeList bpm = file.tag()->attribute("WM/BeatsPerMinute");
    ASSERT_EQ(bpm.size(), 1u);
    EXPECT_EQ(bpm.front().type(), TagLib::ASF::Attribute::UnicodeType);
  }
  EXPECT_FLOAT_EQ(read(wma).bpm, 127.5f);

  // MP4 holds whole BPMs: the nearest one.
  const QString m4a = test::writeTagFixture(test::homeDir(), "tmpo", kTagFixtures[4]);
  // The value lies exactly between two whole numbers: rounding gives 128, where cutting off the
  // fraction would give 127. The WMA above keeps the half because it stores text.
  texts[ColumnBpm] = "127.5";
  ASSERT_TRUE(TrackTagIO().writeTrackTags(m4a, texts));
  EXPECT_FLOAT_EQ(read(m4a).bpm, 128.0f);
}

TEST_F(TagIOTest, AFileThatCannotBeWrittenIsLeftByteForByte) {
  const QString dir = test::homeDir();
  const QString flac = dir + "/x.flac";
  ASSERT_EQ(
      test::writeAudioFile(flac.toStdString(), "flac", 44100, 2, test::testSignal(4410, 2, 44100)),
      "");
  const QString readOnly = mp3("readonly");
  // On POSIX systems a rename needs write permission on the folder only, so replacing the file
  // with a finished copy could succeed even here. The refusal has to come from the file's own
  // permissions.
  ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
  const QString readOnlyCopy = readOnly;
  const QString foreign = dir + "/foreign.mp3";
  ASSERT_TRUE(test::writeFile(foreign, QByteArray(4000, 'x')));
  const QString mp4AsAac = dir + "/mp4.aac";
  ASSERT_TRUE(QFile::copy(test::writeTagFixture(dir, "m", kTagFixtures[4]), mp4AsAac));
  const QString wavAsMp3 = dir + "/wav.mp3";
  ASSERT_TRUE(QFile::copy(test::writeTagFixture(dir, "v", kTagFixtures[7]), wavAsMp3));
  // The suffix alone does not settle whether a file is written: WAV data named .mp3 is refused,
  // while MP4 data named .aac is accepted and its title reads back below.
  const struct {
    QString path;
    bool written;
  } cases[] = {{flac, false}, {readOnly, false}, {foreign, false}, {dir + "/none.mp3", false},
               {dir, false},  {wavAsMp3, false}, {mp4AsAac, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QByteArray before = bytesOf(c.path);
    EXPECT_EQ(TrackTagIO().writeTrackTags(c.path, trackTexts("T")), c.written);
    if (!c.written) {
      EXPECT_EQ(bytesOf(c.path), before);
    }
  }
  EXPECT_EQ(read(mp4AsAac).title, "T");
  // Kinds outside the known range are refused, above it as well as below zero.
  EXPECT_FALSE(TrackTagIO().writeTrackTagsOfKind(mp3("k"), 9, trackTexts("T")));
  EXPECT_FALSE(TrackTagIO().writeTrackTagsOfKind(mp3("k"), -1, trackTexts("T")));
}

TEST_F(TagIOTest, AFailedWriteLeavesTheFileAndNoCopy) {
  // A folder of its own, so that the listing at the end can demand exactly one file. Hidden files
  // are listed too, as a leftover copy might have a hidden name.
  const QString dir = test::homeDir() + "/failing";
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = test::writeTagFixture(dir, "song", kTagFixtures[1]);
  const QByteArray before = bytesOf(path);
  // No file may grow beyond half of the song's size: the copy fails.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Passing the size limit raises SIGXFSZ, which ends the process by default. While it is ignored,
  // the write fails with an error instead, and the writer has to deal with that.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // Only the soft limit is lowered. The hard limit stays, because a process without privileges can
  // raise the soft limit again only up to the hard one.
  limit.rlim_cur = rlim_t(before.size() / 2);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool written = TrackTagIO().writeTrackTags(path, trackTexts("T"));
  // The limit and the handler are put back before anything is checked, so that a failed
  // expectation cannot leave later tests, or the test's own output, under the small limit.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(bytesOf(path), before);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
}

TEST_F(TagIOTest, TheWrittenFileKeepsItsPermissionsAndLinks) {
  const QString path = mp3("perm");
  // Qt reports the owner's rights twice, as Owner and as User flags, so both are named for the
  // comparison to match. Mode 0640 also differs from the 0644 a new file gets under the common
  // umask of 022, so a copy with default rights would be noticed.
  const auto permissions =
      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(path, permissions));
  const QString link = test::homeDir() + "/link.mp3";
  ASSERT_TRUE(QFile::link(path, link));
  // The tags are written through the link. Replacing the given path itself would turn the link
  // into a regular file and leave the real song with its old title.
  ASSERT_TRUE(TrackTagIO().writeTrackTags(link, trackTexts("Linked")));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(read(path).title, "Linked");
  EXPECT_EQ(QFileInfo(path).permissions(), permissions);
}

TEST_F(TagIOTest, ADecodeOfTheFileKeepsReadingTheOldContents) {
  const snd_core_api& core = snd::core();
  for (const auto& fixture : {kTagFixtures[1], kTagFixtures[7], kTagFixtures[4]}) {
    SCOPED_TRACE(fixture.suffix);
    const QString path = test::writeTagFixture(test::homeDir(), "decoded", fixture);
    // The untouched copy is decoded in step with the rewritten file and supplies the samples to
    // expect. QFile::copy fails on an existing target, so an old copy is removed first.
    const QString reference = test::homeDir() + "/reference." + fixture.suffix;
    QFile::remove(reference);
    ASSERT_TRUE(QFile::copy(path, reference));
    const auto open = [&](const QString& p) {
      return core.streamCreateFile(p.toUtf8().constData(), 0, 0,
                                   SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    };
    const uint32_t playing = open(path);
    const uint32_t expected = open(reference);
    ASSERT_TRUE(playing && expected);
    std::vector<float> a(8192), b(8192);
    const auto block = [&](uint32_t h, std::vector<float>& out) {
      // The buffer length is given in bytes, four per float, so 8192 floats ask for 32768 bytes.
      // The cast to int makes an all-ones return value -1, which ends the loop below just as zero
      // does.
      return int(core.channelGetData(h, out.data(), uint32_t(out.size() * 4)));
    };
    // One block is read before the rewrite, so the stream is already in the middle of the file
    // when its contents change.
    ASSERT_EQ(block(playing, a), block(expected, b));
    // Rewritten with a much larger tag while the stream is open.
    QVector<QString> texts = trackTexts(QString(3000, QChar(0x416)));
    ASSERT_TRUE(TrackTagIO().writeTrackTags(path, texts));
    for (int got; (got = block(playing, a)) > 0;) {
      ASSERT_EQ(block(expected, b), got);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), size_t(got)), 0);
    }
    // The reference must end at the same block, or the stream of the rewritten file stopped early.
    EXPECT_LE(block(expected, b), 0);
    core.streamFree(playing);
    core.streamFree(expected);
  }
}

}  // namespace
}  // namespace dj::dbase
