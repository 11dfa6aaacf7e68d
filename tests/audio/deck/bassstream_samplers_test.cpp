// A deck's bank of four pads through the real settings store: what it
// builds from config.xml, what it writes back, the pad list, the stops and
// the external-source panel mode.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <cmath>

#include "app/enginetimer.h"
#include "app/folders.h"
#include "app/settingsmanager.h"
#include "audio/deck/bassarrangersample.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/decodedsound.h"
#include "audio/deck/decodedsoundcache.h"
#include "audio/engine/bassrecordstream.h"
#include "audio/engine/bassrecordthread.h"
#include "audio/records/trackinfo.h"
#include "platform/sound/soundapi.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

QString writeSound(const QString& name, double seconds) {
  const QString path = QDir(test::homeDir()).filePath(name);
  EXPECT_TRUE(test::writeFloatWav(
      path, test::makeSound(44100, 2, std::llround(seconds * 44100), noise)));
  return path;
}

void storePad(int deck, int pad, const QString& file, const QString& volume,
              const QString& loop) {
  settings_manager::instance()->setValues(
      Settings_Audio, QString("sample%1-%2").arg(deck).arg(pad),
      {{"file", file}, {"volume", volume}, {"loop", loop}});
}

QMap<QString, QString> storedPad(int deck, int pad) {
  return settings_manager::instance()->values(Settings_Audio,
                                              QString("sample%1-%2").arg(deck).arg(pad));
}

class BankTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    makeDeck(44100);
  }
  AUDIOSamples lastList() const {
    const std::vector<Emitted> lists = of(AUDIO_SAMPLER_LIST);
    return lists.empty() ? AUDIOSamples{} : lists.back().value.value<AUDIOSamples>();
  }
};

TEST_F(BankTest, SettingsGiveFourPadsAndABadEntryEmptiesOnlyItsPad) {
  settings_manager::instance()->setValue(Settings_Audio, "samples-num", "8");
  const QString sound = writeSound("pad.wav", 0.5);
  const QString huge = QDir(test::homeDir()).filePath("huge.wav");
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(2) << 30));  // sparse: 2 GB of nothing
  }
  storePad(1, 1, sound, "16383", "1");
  storePad(1, 2, test::homeDir(), "-5", "1");
  storePad(1, 3, sound + ".missing", "99999", "yes");
  storePad(1, 4, huge, "nan", "0");

  deck->createSamplers();
  EXPECT_EQ(settings_manager::instance()->value(Settings_Audio, "samples-num"), "4");
  ASSERT_NE(deck->pad(4), nullptr);
  EXPECT_EQ(deck->pad(5), nullptr);
  EXPECT_TRUE(deck->pad(1)->isLoaded());
  EXPECT_FLOAT_EQ(deck->pad(1)->volume(), 16383.0f / 32766.0f);
  EXPECT_TRUE(deck->pad(1)->isLoop());
  for (int p = 2; p <= 4; ++p) EXPECT_FALSE(deck->pad(p)->isLoaded()) << p;
  // Volumes are brought into the stored scale; "yes" is no loop flag.
  EXPECT_FLOAT_EQ(deck->pad(2)->volume(), 0.0f);
  EXPECT_FLOAT_EQ(deck->pad(3)->volume(), 1.0f);
  EXPECT_FLOAT_EQ(deck->pad(4)->volume(), 0.5f);
  EXPECT_FALSE(deck->pad(3)->isLoop());

  deck->sendSamplesList(2);
  const AUDIOSamples list = lastList();
  ASSERT_EQ(list.entries.size(), 4);
  EXPECT_EQ(list.selected, 2);
  EXPECT_EQ(list.entries[0].title, "pad");
  EXPECT_NEAR(list.entries[0].length, 0.5, 0.01);
  EXPECT_NEAR(list.entries[0].volume, 16383.0, 0.5);
  EXPECT_NEAR(list.entries[0].rawVolume, 50.0, 0.01);
  EXPECT_TRUE(list.entries[0].loop);
  for (int p = 1; p < 4; ++p) {
    EXPECT_EQ(list.entries[p].pad, p + 1);
    EXPECT_EQ(list.entries[p].title, "<not loaded>");
    EXPECT_EQ(list.entries[p].length, 0.0);
  }

  deck->saveSamplerSettings();
  EXPECT_EQ(storedPad(1, 1), (QMap<QString, QString>{
                                 {"file", sound}, {"volume", "16383"}, {"loop", "1"}}));
  EXPECT_EQ(storedPad(1, 3).value("volume"), "32766");
  EXPECT_EQ(storedPad(1, 4).value("loop"), "0");
  // A file that failed today is kept: a disk that was away may be back.
  EXPECT_EQ(storedPad(1, 3).value("file"), sound + ".missing");
  QFile::remove(huge);
}

TEST_F(BankTest, AFirstStartLoadsTheFactorySoundsIntoPadsAndRows) {
  // The deck's sequencer made its folder, with the factory sounds, and
  // loaded them in name order.
  QStringList rows;
  for (int r = 0; r < 4; ++r) rows << deck->sequencer().row(r)->title();
  EXPECT_EQ(rows, (QStringList{"HitHat", "Kick", "Ride", "Snare"}));

  // A user's own file in a samples folder that exists stays as it is.
  QDir(data_folder() + "/Samples").removeRecursively();
  for (int p = 1; p <= 4; ++p)
    settings_manager::instance()->removeValue(Settings_Audio, QString("sample1-%1").arg(p));
  deck->createSamplers();
  const QStringList names{"HitHat", "Snare", "Kick", "Ride"};
  for (int p = 1; p <= 4; ++p) {
    BassSample3* pad = deck->pad(p);
    ASSERT_TRUE(pad->isLoaded()) << p;
    EXPECT_EQ(pad->file(), common::samples_folder() + "/" + names[p - 1] + ".mp3");
    EXPECT_FLOAT_EQ(pad->volume(), 0.5f);
    EXPECT_FALSE(pad->isLoop());
    EXPECT_GT(pad->length(), 0.05);
    EXPECT_LT(pad->length(), 2.0);
  }
  const QString kick = common::samples_folder() + "/Kick.mp3";
  QFile::remove(kick);
  ASSERT_TRUE(test::writeFloatWav(kick, test::makeSound(44100, 2, 441, noise)));
  const qint64 mine = QFileInfo(kick).size();
  common::samples_folder();
  EXPECT_EQ(QFileInfo(kick).size(), mine);
}

TEST_F(BankTest, StopsReachOnlyPlayingPadsAndTheListFollows) {
  const QString sound = writeSound("long.wav", 2.0);
  for (int p = 1; p <= 4; ++p) storePad(1, p, sound, "32766", "0");
  deck->createSamplers();
  deck->toggleSamplePlay(1);
  deck->toggleSamplePlay(3);
  render(4410);
  EXPECT_TRUE(deck->isSamplePlaying(1));
  deck->stopSample(1);
  EXPECT_FALSE(deck->isSamplePlaying(1));
  EXPECT_TRUE(deck->isSamplePlaying(3));
  deck->stopSample(9);
  emitted.clear();
  deck->stopAllSamples();
  EXPECT_FALSE(deck->isSamplePlaying(3));
  EXPECT_EQ(of(AUDIO_SAMPLER_STOPPED).size(), 1u);  // only pad 3 was playing
  ASSERT_EQ(of(AUDIO_SAMPLER_LIST).size(), 1u);
  for (const AUDIOSampleInfo& e : lastList().entries) EXPECT_FALSE(e.playing);
}

TEST_F(BankTest, ExternalSourceSilencesTheDeckAndLeavingItShowsTheTrackAgain) {
  const QString sound = writeSound("loop.wav", 1.0);
  for (int p = 1; p <= 4; ++p) storePad(1, p, sound, "16383", "0");
  deck->createSamplers();
  deck->toggleSamplePlay(2);
  deck->startSequencer();
  emitted.clear();

  deck->setPanelMode(3);
  EXPECT_FALSE(deck->isSamplePlaying(2));
  EXPECT_FALSE(deck->isSequencerRunning());
  EXPECT_EQ(deck->getSourceMode(), 3);
  const std::vector<Emitted> media = of(AUDIO_MEDIA_INFO);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].value.value<AudioMediaInfo>().title, "External Source");
  EXPECT_EQ(media[0].value.value<AudioMediaInfo>().lengthSeconds, -1.0);
  ASSERT_EQ(of(AUDIO_PANEL_MODE).size(), 1u);
  EXPECT_EQ(of(AUDIO_PANEL_MODE)[0].value.toInt(), 3);
  EXPECT_EQ(of(AUDIO_PANEL_MODE)[0].channel, 1);

  emitted.clear();
  deck->setPanelMode(0);
  ASSERT_EQ(of(AUDIO_MEDIA_INFO).size(), 1u);
  EXPECT_NE(of(AUDIO_MEDIA_INFO)[0].value.value<AudioMediaInfo>().title, "External Source");
  EXPECT_EQ(of(AUDIO_PANEL_MODE)[0].value.toInt(), 0);
  // Between the deck's own views nothing is re-sent.
  emitted.clear();
  deck->setPanelMode(1);
  EXPECT_TRUE(of(AUDIO_MEDIA_INFO).empty());
  deck->setPanelMode(7);
  EXPECT_EQ(deck->getSourceMode(), 1);
}

// A file's frames as the sound layer decodes them.
std::vector<float> decodeFile(const QString& path) {
  std::vector<float> out;
  const snd_core_api& core = snd::core();
  const uint32_t h = core.streamCreateFile(QFile::encodeName(path).constData(), 0, 0,
                                           SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
  if (!h) return out;
  std::vector<float> block(16384);
  for (int32_t got; (got = core.channelGetData(h, block.data(), uint32_t(block.size() * 4))) > 0;)
    out.insert(out.end(), block.begin(), block.begin() + got / 4);
  core.streamFree(h);
  return out;
}

// Pads recording the deck's mixer through the recorder's WAV writer.
// A start's sounds are read back decoded from the cache while their file is
// as it was; any change, or an entry that does not read whole, decodes the
// file again.
TEST_F(BankTest, AStartReadsItsSoundsBackDecodedUntilTheFileChanges) {
  // A copy of a factory sound, which no pad holds.
  const QString file = QDir(test::homeDir()).filePath("pad.mp3");
  QFile::remove(file);
  ASSERT_TRUE(QFile::copy(common::application_path() + "/Samples/Kick.mp3", file));
  const QString entry = DecodedSoundCache::entryFor(file);
  QFile::remove(entry);

  std::shared_ptr<const DecodedSound> decoded = BassSample3::decodeAhead(file);
  ASSERT_TRUE(decoded);
  const std::vector<float> sound = decoded->data;
  const int64_t frames = decoded->frames;
  decoded.reset();
  ASSERT_TRUE(QFileInfo::exists(entry));

  // The entry is a WAV file of the same floats, which a pad's waveform
  // scan reads in place of the file.
  ASSERT_EQ(DecodedSoundCache::scanPath(file), entry);
  const snd_core_api& core = snd::core();
  const uint32_t stream = core.streamCreateFile(entry.toUtf8().constData(), 0, 0,
                                             SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
  ASSERT_NE(stream, 0u);
  std::vector<float> read(sound.size() + 2);
  const int32_t got = core.channelGetData(stream, read.data(),
                                          uint32_t(read.size() * sizeof(float)) | SND_DATA_FLOAT);
  core.streamFree(stream);
  read.resize(size_t(std::max(got, 0)) / sizeof(float));
  EXPECT_EQ(read, sound);

  // The floats an entry holds are what a start gets.
  const auto mark = [&] {
    QFile kept(entry);
    ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
    const qint64 floats = frames * 2 * qint64(sizeof(float));
    ASSERT_TRUE(kept.seek(kept.size() - floats));
    const std::vector<float> marks(size_t(frames) * 2, 0.25f);
    kept.write(reinterpret_cast<const char*>(marks.data()), floats);
  };
  mark();
  decoded = BassSample3::decodeAhead(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frames, frames);
  EXPECT_TRUE(std::all_of(decoded->data.begin(), decoded->data.end(),
                          [](float v) { return v == 0.25f; }));
  decoded.reset();

  // A file changed since, or an entry that is damaged: decoded again.
  const QDateTime written = QFileInfo(file).lastModified();
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"file's time set back", [&] {
         QFile source(file);
         ASSERT_TRUE(source.open(QIODevice::ReadWrite));
         ASSERT_TRUE(source.setFileTime(written.addSecs(-3600), QFileDevice::FileModificationTime));
       }},
      {"entry cut short", [&] { ASSERT_TRUE(QFile::resize(entry, QFileInfo(entry).size() - 4)); }},
      {"entry's length made huge", [&] {
         QFile kept(entry);
         ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
         const qint64 floats = frames * 2 * qint64(sizeof(float));
         ASSERT_TRUE(kept.seek(kept.size() - floats - qint64(sizeof(quint32))));
         const quint32 huge = 0xfffffff0u;
         kept.write(reinterpret_cast<const char*>(&huge), sizeof huge);
       }},
      {"entry not one", [&] { ASSERT_TRUE(test::writeFile(entry, QByteArray(64, 'x'))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mark();
    c.damage();
    EXPECT_EQ(DecodedSoundCache::scanPath(file), file);
    decoded = BassSample3::decodeAhead(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->data, sound);
    decoded.reset();
    // ... and kept again, whole.
    decoded = BassSample3::decodeAhead(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->data, sound);
    decoded.reset();
  }

  // The least recently used entries go once there are too many: an entry
  // a start read counts as used then, however old it was.
  const QString folder = QFileInfo(entry).path();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto age = [](const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  };
  for (int i = 0; i < DecodedSoundCache::kMaxEntries + 6; ++i) {
    const QString other = QString("%1/other%2.wav").arg(folder).arg(i);
    ASSERT_TRUE(test::writeFile(other, "x"));
    age(other, now.addSecs(-3600 * (i + 1)));
  }
  age(entry, now.addDays(-30));
  ASSERT_TRUE(BassSample3::decodeAhead(file));  // read back: used now
  const QString second = QDir(test::homeDir()).filePath("pad2.mp3");
  QFile::remove(second);
  ASSERT_TRUE(QFile::copy(common::application_path() + "/Samples/Snare.mp3", second));
  ASSERT_TRUE(BassSample3::decodeAhead(second));  // a new entry: the trim runs
  QStringList kept = QDir(folder).entryList({"*.wav"}, QDir::Files);
  EXPECT_EQ(kept.size(), DecodedSoundCache::kMaxEntries);
  EXPECT_TRUE(kept.contains(QFileInfo(entry).fileName()));
  EXPECT_TRUE(kept.contains(QFileInfo(DecodedSoundCache::entryFor(second)).fileName()));
  EXPECT_TRUE(kept.contains("other0.wav"));
  EXPECT_FALSE(kept.contains(QString("other%1.wav").arg(DecodedSoundCache::kMaxEntries + 5)));

  // WAV files are read without the decoder: nothing is kept for them.
  const QString wav = writeSound("pad.wav", 0.5);
  ASSERT_TRUE(BassSample3::decodeAhead(wav));
  EXPECT_FALSE(QFileInfo::exists(DecodedSoundCache::entryFor(wav)));
}

class PadRecordingTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    folder = QDir(test::homeDir()).filePath("PadRecords");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    settings_manager::instance()->setValue(Settings_Audio, "record-directory", folder);
    ownRecorder = std::make_unique<BassRecordStream>();
    recorder = ownRecorder.get();
    makeDeck(44100);
    sound = writeSound("pad.wav", 0.5);
    for (int p = 1; p <= 4; ++p) storePad(1, p, sound, "32766", "0");
    deck->createSamplers();
  }
  void TearDown() override {
    DeckTest::TearDown();
    ownRecorder.reset();
    BassRecordThread::setClock({});
  }
  QStringList recordings() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
  AUDIOSamples lastList() const {
    const std::vector<Emitted> lists = of(AUDIO_SAMPLER_LIST);
    return lists.empty() ? AUDIOSamples{} : lists.back().value.value<AUDIOSamples>();
  }

  QString folder;
  QString sound;
  std::unique_ptr<BassRecordStream> ownRecorder;
};

TEST_F(PadRecordingTest, APressRecordsTheDeckIntoThePadUntilTheNextPress) {
  BassSample3* pad = deck->pad(3);
  deck->toggleSamplePlay(3);
  render(512);
  deck->toggleSamplePlay(1);  // what the deck plays while pad 3 records
  emitted.clear();
  deck->toggleSampleRecord(3);
  EXPECT_FALSE(pad->isPlaying()) << "a playing pad stops first";
  ASSERT_TRUE(pad->isRecording());
  EXPECT_TRUE(pad->isRecordTimerActive());
  ASSERT_EQ(lastList().entries.size(), 4);
  EXPECT_TRUE(lastList().entries[2].recording);
  EXPECT_FALSE(lastList().entries[1].recording);
  EXPECT_FALSE(pad->save("early")) << "nothing to save before the file is finished";

  const int64_t frames = 11025;
  render(frames);
  deck->toggleSampleRecord(3);
  EXPECT_FALSE(pad->isRecording());
  EXPECT_FALSE(pad->isRecordTimerActive());
  EXPECT_FALSE(lastList().entries[2].recording);
  ASSERT_EQ(recordings().size(), 1);
  EXPECT_TRUE(QRegularExpression("^rec_\\d+_1-3\\.wav$").match(recordings()[0]).hasMatch())
      << recordings()[0].toStdString();
  EXPECT_EQ(pad->recordingPath(), folder + "/" + recordings()[0]);
  // The pad holds exactly the frames the deck played meanwhile: pad 1's
  // sound (from its first frame) times one gain.
  ASSERT_TRUE(pad->isLoaded());
  EXPECT_DOUBLE_EQ(pad->length(), double(frames) / 44100.0);
  const std::vector<float> rec = decodeFile(pad->recordingPath());
  ASSERT_EQ(rec.size(), size_t(frames) * 2);
  const double gain = rec[0] / noise(0, 0);
  EXPECT_GT(gain, 0.1);
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c)
      ASSERT_NEAR(rec[size_t(2 * f + c)], gain * noise(f, c), 1e-5) << f;
  EXPECT_EQ(pad->title(), QFileInfo(recordings()[0]).completeBaseName().section('.', 0, 0));

  // Saving moves the recording out of the record folder.
  EXPECT_TRUE(pad->save("take"));
  EXPECT_TRUE(recordings().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(common::samples_folder() + "/take.wav"));
  QFile::remove(common::samples_folder() + "/take.wav");
}

TEST_F(PadRecordingTest, RecordingsHaveNamesOfTheirOwnAndUnsavedOnesAreDiscarded) {
  BassRecordThread::setClock([] { return QDateTime(QDate(2014, 5, 1), QTime(21, 30, 15, 7)); });
  const qint64 ms = BassRecordThread::now().toMSecsSinceEpoch();
  deck->toggleSampleRecord(1);
  deck->toggleSampleRecord(2);
  const QString one = deck->pad(1)->recordingPath();
  const QString two = deck->pad(2)->recordingPath();
  EXPECT_EQ(one, folder + QString("/rec_%1_1-1.wav").arg(ms));
  EXPECT_EQ(two, folder + QString("/rec_%1_1-2.wav").arg(ms));
  // A name taken (a file from elsewhere) is never overwritten.
  QFile taken(folder + QString("/rec_%1_1-4.wav").arg(ms));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  deck->toggleSampleRecord(4);
  EXPECT_EQ(deck->pad(4)->recordingPath(), folder + QString("/rec_%1_1-4 (2).wav").arg(ms));
  render(4410);

  // Loading a file into a recording pad throws the recording away.
  deck->loadSample(1, sound);
  EXPECT_FALSE(deck->pad(1)->isRecording());
  EXPECT_FALSE(QFileInfo::exists(one));
  EXPECT_EQ(deck->pad(1)->file(), sound);
  EXPECT_TRUE(deck->pad(1)->recordingPath().isEmpty());

  // A kept recording that was never saved goes when the pad records again,
  // or when another file is loaded into it.
  deck->toggleSampleRecord(2);
  ASSERT_TRUE(QFileInfo::exists(two));
  EXPECT_TRUE(deck->pad(2)->isLoaded());
  deck->toggleSampleRecord(2);
  render(441);
  deck->stopSampleRecord(2);
  EXPECT_EQ(recordings().filter("_1-2").size(), 1);
  deck->loadSample(2, sound);
  EXPECT_TRUE(recordings().filter("_1-2").isEmpty());

  // Stopping a pad that does not record changes nothing and sends nothing.
  emitted.clear();
  deck->stopSampleRecord(3);
  EXPECT_TRUE(emitted.empty());

  // Closing the deck's mixer ends the recording and throws it away.
  ASSERT_TRUE(deck->pad(4)->isRecording());
  deck->closeDeckMixer();
  EXPECT_FALSE(deck->pad(4)->isRecording());
  EXPECT_EQ(recordings(), QStringList{QFileInfo(taken).fileName()});
  deck->openDeckMixer(44100);
  // Without a record folder nothing starts.
  settings_manager::instance()->setValue(Settings_Audio, "record-directory", folder + "/gone");
  deck->toggleSampleRecord(3);
  EXPECT_FALSE(deck->pad(3)->isRecording());
}

TEST_F(PadRecordingTest, TheRecordTimerEndsARecordingAfterThirtySeconds) {
  common::ManualTimerClock clock;
  deck->createSamplers();  // pads whose timers run on the clock
  deck->toggleSampleRecord(4);
  render(441);
  clock.advanceTo(29.999);
  EXPECT_TRUE(of(AUDIO_SAMPLER_RECORD_TIMEOUT).empty());
  clock.advanceTo(30.0);
  const std::vector<Emitted> timeouts = of(AUDIO_SAMPLER_RECORD_TIMEOUT);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].channel, 1004);
  EXPECT_EQ(timeouts[0].value.toInt(), 4);
  // The engine answers with stopSampleRecord: the recording is kept.
  deck->stopSampleRecord(4);
  EXPECT_FALSE(deck->pad(4)->isRecording());
  EXPECT_FALSE(deck->pad(4)->recordingPath().isEmpty());
  // A recording running when the bank is rebuilt is thrown away, and so is
  // one kept but never saved.
  deck->toggleSampleRecord(1);
  deck->createSamplers();
  EXPECT_TRUE(recordings().isEmpty());
}

}  // namespace
}  // namespace dj::audio
