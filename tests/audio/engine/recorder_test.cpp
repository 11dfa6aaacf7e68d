// The master recorder on the null device: a known signal through an output
// mixer, the tap, the ring, the pump and the real WAV writer or command
// encoder, read back from the files.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <vector>

#include "app/folders.h"
#include "app/logfile.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/bassrecordstream.h"
#include "audio/engine/splittermanager.h"
#include "audio/records/enginerecords.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/nofilegrowth.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

using test::Generator;

constexpr uint32_t kRecorderRate = 48000;
constexpr uint32_t kRecorderDecodeFloat =
    SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

// Every sample tells its frame and channel: frame * 4 + channel + 1.
float tagged(uint64_t frame, uint32_t channel, const Generator&) {
  return float(frame * 4 + channel + 1);
}

class TestSource : public SplitterManager {
 public:
  TestSource() {
    generator.fn = tagged;
    generator.rate = kRecorderRate;
    stream = dj::snd::core().streamCreate(kRecorderRate, 2, kRecorderDecodeFloat, Generator::proc,
                                          &generator);
  }
  ~TestSource() override {
    removeSplitters();
    dj::snd::core().streamFree(stream);
  }
  Generator generator;
  uint32_t stream = 0;
};

struct Wav {
  bool ok = false;
  int channels = 0;
  int format = 0;
  uint32_t dataSize = 0;
  std::vector<float> samples;
};

Wav readWav(const QString& path) {
  Wav wav;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return wav;
  const QByteArray b = file.readAll();
  if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return wav;
  const auto le32 = [&](qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
  };
  const auto le16 = [&](qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at));
  };
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const QByteArray id = b.mid(at, 4);
    const quint32 size = le32(at + 4);
    if (id == "fmt ") {
      wav.format = le16(at + 8);
      wav.channels = le16(at + 10);
    } else if (id == "data") {
      // The header's size must match what the file holds.
      wav.ok = qsizetype(at + 8 + size) == b.size();
      wav.dataSize = size;
      wav.samples.resize(size / 4);
      std::memcpy(wav.samples.data(), b.constData() + at + 8, wav.samples.size() * 4);
      return wav;
    }
    at += 8 + qsizetype(size) + (size & 1);
  }
  return wav;
}

class RecorderTest : public test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    registerEngineMetaTypes();
    folder = QDir(test::homeDir()).filePath("Records");
    QDir().mkpath(folder);
    store("record-directory", folder);
    store("record-filename", "rec.wav");
    BassRecordThread::setClock([] { return QDateTime(QDate(2014, 5, 1), QTime(21, 30, 15)); });
  }
  void TearDown() override {
    recorder.reset();
    source.reset();
    output.reset();
    BassRecordThread::setClock({});
    GraphTest::TearDown();
  }
  static void store(const char* key, const QString& value) {
    settings_manager::instance()->setValue(Settings_Audio, QLatin1String(key), value);
  }

  // A master output of `deviceChannels` on the null device, from `channel`,
  // playing the tagged source, recorded by a fresh recorder.
  void open(uint32_t deviceChannels = 2, int channel = 0, bool mono = false) {
    openNullDevice(kRecorderRate, deviceChannels);
    AudioMixer::Route route;
    route.type = 0;
    route.channel = channel;
    route.deviceChannels = int(deviceChannels);
    route.mono = mono;
    output = std::make_unique<AudioMixer>(route);
    ASSERT_TRUE(output->openStream(kRecorderRate, false, &gain));
    source = std::make_unique<TestSource>();
    source->CreateSplitters(source->stream, {output.get()}, 2);
    ASSERT_TRUE(source->PlaySplitters());
    recorder = std::make_unique<BassRecordStream>();
    recorder->setSource(output.get());
    errors =
        std::make_unique<QSignalSpy>(recorder.get(), &BassRecordStream::recorder_property_changed);
    states = std::make_unique<QSignalSpy>(recorder.get(),
                                          &BassRecordStream::send_audio_property_changed);
    this->deviceChannels = deviceChannels;
  }
  void render(uint32_t frames) {
    std::vector<float> out(size_t(frames) * deviceChannels);
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(frames - done, 512u);
      ASSERT_TRUE(core().nullDeviceRender(out.data(), n));
      done += n;
    }
  }
  QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
  QStringList errorTexts() const {
    QStringList texts;
    for (const QList<QVariant>& e : *errors) texts << e.at(2).value<UIDJError>().message;
    return texts;
  }
  // The states 49 sent so far.
  std::vector<AudioRecord> recordStates() const {
    std::vector<AudioRecord> out;
    for (const QList<QVariant>& s : *states) {
      if (s.at(0).value<AUDIOEnum>() == AUDIO_RECORDER_STATE)
        out.push_back(s.at(2).value<AudioRecord>());
    }
    return out;
  }
  // Lets the finished signal reach the recorder.
  void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000 && recordStates().size() < 2) QCoreApplication::processEvents();
  }

  std::atomic<float> gain{1.0f};
  QString folder;
  uint32_t deviceChannels = 2;
  std::unique_ptr<AudioMixer> output;
  std::unique_ptr<TestSource> source;
  std::unique_ptr<BassRecordStream> recorder;
  std::unique_ptr<QSignalSpy> errors;
  std::unique_ptr<QSignalSpy> states;
};

TEST(RecorderNames, FileNamesAndSplitSizes) {
  struct Case {
    const char* stored;
    int format;
    const char* adjusted;
    const char* part0;
  };
  const Case cases[] = {
      {"mix", 0, "mix.wav", "2014-05-01_21h30m15s_0mix.wav"},
      {"mix.wav", 1, "mix.mp3", "2014-05-01_21h30m15s_0mix.mp3"},
      {"my.set.wav", 0, "my.set.wav", "2014-05-01_21h30m15s_0my.wav"},
      {"my.set.wav", 1, "my.set.mp3", "2014-05-01_21h30m15s_0my.mp3"},
      {"../up/$(touch x)\"q'.wav", 0, ".._up_$(touch x)\"q'.wav", "2014-05-01_21h30m15s_0.wav"},
      {"odd", 5, "odd", "2014-05-01_21h30m15s_0odd"},
  };
  const QDateTime time(QDate(2014, 5, 1), QTime(21, 30, 15));
  const QString dir = QDir(test::homeDir()).filePath("names");
  QDir().mkpath(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const QString adjusted = BassRecordThread::adjustFileName(c.stored, c.format);
    EXPECT_EQ(adjusted, c.adjusted);
    EXPECT_EQ(BassRecordThread::partPath(dir, adjusted, time, 0), dir + "/" + c.part0);
  }
  // A name taken already is never overwritten.
  ASSERT_TRUE(test::writeFile(dir + "/2014-05-01_21h30m15s_0mix.wav", "x"));
  ASSERT_TRUE(test::writeFile(dir + "/2014-05-01_21h30m15s_0mix (2).wav", "x"));
  EXPECT_EQ(BassRecordThread::partPath(dir, "mix.wav", time, 0),
            dir + "/2014-05-01_21h30m15s_0mix (3).wav");

  for (const char* bad : {"", "0", "-5", "abc", "1e30", "nan", "inf"})
    EXPECT_EQ(BassRecordThread::splitUnits(bad), 4194303.0) << bad;
  EXPECT_EQ(BassRecordThread::splitUnits("1024"), 1024.0);
}

TEST_F(RecorderTest, RecordsEveryFrameBetweenStartAndStopTimesTheVolume) {
  open();
  render(1000);
  recorder->setRecordingVolume(0.5f);
  ASSERT_TRUE(recorder->startMixRecording());
  EXPECT_FALSE(recorder->startMixRecording());  // once
  // The pump is held: what the ring holds at the stop still reaches the file.
  recorder->thread()->holdPump(true);
  render(kRecorderRate * 3 + 77);
  EXPECT_EQ(recorder->stopMixRecording(), 1);
  EXPECT_FALSE(recorder->isThreadRunning());
  render(500);  // after the stop: not recorded
  EXPECT_EQ(settings_manager::instance()->value(Settings_Audio, "record-filename"), "rec.wav");

  ASSERT_EQ(files(), QStringList{"2014-05-01_21h30m15s_0rec.wav"});
  const Wav wav = readWav(folder + "/" + files().front());
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.format, 3);
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.samples.size(), size_t(kRecorderRate * 3 + 77) * 2);
  for (size_t f = 0; f < wav.samples.size() / 2; ++f) {
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(wav.samples[f * 2 + c], float((1000 + f) * 4 + c + 1) * 0.5f) << f << " " << c;
    }
  }
  settle();
  const auto st = recordStates();
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0], (AudioRecord{folder + "/2014-05-01_21h30m15s_0rec.wav", 1}));
  EXPECT_EQ(st[1], (AudioRecord{folder + "/2014-05-01_21h30m15s_0rec.wav", 0}));
  EXPECT_TRUE(errors->isEmpty());
}

TEST_F(RecorderTest, TakesTheOutputsOwnChannels) {
  struct Case {
    uint32_t deviceChannels;
    int channel;
    bool mono;
    std::vector<int> expected;  // source channel per file channel
  };
  // A 4-channel device: the output on channels 2 and 3; mono on channel 1.
  for (const Case& c : {Case{4, 2, false, {0, 1}}, Case{4, 1, true, {0}}}) {
    SCOPED_TRACE(c.channel);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    open(c.deviceChannels, c.channel, c.mono);
    render(300);
    ASSERT_TRUE(recorder->startMixRecording());
    render(2000);
    recorder->stopMixRecording();
    const Wav wav = readWav(folder + "/" + files().value(0));
    ASSERT_TRUE(wav.ok);
    ASSERT_EQ(wav.channels, int(c.expected.size()));
    ASSERT_EQ(wav.samples.size(), 2000 * c.expected.size());
    for (size_t f = 0; f < 2000; f += 97) {
      for (size_t k = 0; k < c.expected.size(); ++k) {
        const float left = float((300 + f) * 4 + 1);
        const float right = float((300 + f) * 4 + 2);
        const float want = c.expected[k] < 0 ? (left + right) * 0.5f : c.expected[k] ? right : left;
        EXPECT_FLOAT_EQ(wav.samples[f * c.expected.size() + k], want) << f;
      }
    }
    recorder.reset();
    source.reset();
    output.reset();
  }
}

TEST_F(RecorderTest, SplitPartsJoinedAreTheWholeRecording) {
  store("record-file-size", "64");  // 64 KiB: 8192 stereo frames a part
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  render(40000);
  recorder->stopMixRecording();
  settle();
  const QStringList parts = files();
  ASSERT_EQ(parts.size(), 5);
  std::vector<float> joined;
  for (int i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i], QString("2014-05-01_21h30m15s_%1rec.wav").arg(i));
    const Wav wav = readWav(folder + "/" + parts[i]);
    ASSERT_TRUE(wav.ok) << i;
    EXPECT_LE(wav.dataSize, 64u * 1024u);
    joined.insert(joined.end(), wav.samples.begin(), wav.samples.end());
  }
  ASSERT_EQ(joined.size(), 80000u);
  for (size_t i = 0; i < joined.size(); ++i) ASSERT_EQ(joined[i], float(i / 2 * 4 + i % 2 + 1));
  // Only the first part is announced; the end names the last.
  const auto st = recordStates();
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0], (AudioRecord{folder + "/" + parts.front(), 1}));
  EXPECT_EQ(st[1], (AudioRecord{folder + "/" + parts.back(), 0}));
}

TEST_F(RecorderTest, AFileThatCannotStartReportsOnceAndEndsTheRecording) {
  const QString script = QDir(test::homeDir()).filePath("notes.txt");
  ASSERT_TRUE(test::writeFile(script, "not a program\n"));
  const QString folderAsFile = QDir(test::homeDir()).filePath("afile");
  ASSERT_TRUE(test::writeFile(folderAsFile, "x"));
  const QString emptyPath = QDir(test::homeDir()).filePath("emptypath");
  QDir().mkpath(emptyPath);
  const QByteArray path = qgetenv("PATH");
  struct Case {
    const char* name;
    QString directory;
    int format;
    QString encoder;
    QByteArray path;
    const char* message;
  };
  const QString missing = QDir(test::homeDir()).filePath("gone");
  const Case cases[] = {
      {"missing folder", missing, 0, "", path, "Recording Error: destination folder not valid!"},
      {"folder is a file", folderAsFile, 0, "", path,
       "Recording Error: destination folder not valid!"},
      {"no lame on the PATH", "", 1, "", emptyPath.toLocal8Bit(),
       "Recording Error: Encoder plugin not set!"},
      {"encoder a folder", "", 1, emptyPath, path,
       "Recording Error: Encoder plugin is not correctly set!"},
      {"encoder a text file", "", 1, script, path,
       "Recording Error: Encoder plugin is not correctly set!"},
      {"encoder unknown", "", 1, "no-such-encoder", path,
       "Recording Error: Encoder plugin is not correctly set!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("record-directory", c.directory.isEmpty() ? folder : c.directory);
    store("record-format", QString::number(c.format));
    store("record-encoder", c.encoder);
    qputenv("PATH", c.path);
    open();
    EXPECT_FALSE(recorder->startMixRecording());
    render(kRecorderRate / 10);
    qputenv("PATH", path);
    EXPECT_FALSE(recorder->isThreadRunning());
    EXPECT_EQ(errorTexts(), QStringList{c.message});
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(recordStates().empty());
  }
}

// The default folder, under the data folder, is made again when it went, as
// the program's other folders are (a folder the DJ chose is not: above).
TEST_F(RecorderTest, TheDefaultFolderIsMadeAgainWhenMissing) {
  const QString mix = common::records_folder() + "/Mix";
  ASSERT_TRUE(QDir(mix).removeRecursively());
  store("record-directory", mix);
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  render(kRecorderRate / 10);
  recorder->stopMixRecording();
  EXPECT_EQ(errorTexts(), QStringList());
  EXPECT_EQ(QDir(mix).entryList(QDir::Files), QStringList{"2014-05-01_21h30m15s_0rec.wav"});
}

TEST_F(RecorderTest, AnEncoderThatExitsAtOnceReportsOnce) {
  store("record-format", "1");
  store("record-encoder", "/bin/true");
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  QElapsedTimer t;
  t.start();
  while (recorder->isThreadRunning() && t.elapsed() < 5000) render(480);
  EXPECT_FALSE(recorder->isThreadRunning());
  render(4800);
  EXPECT_EQ(errorTexts(), QStringList{"Recording Error: Encoder plugin is not correctly set!"});
}

TEST_F(RecorderTest, TheEncoderGetsAnArgumentVectorAndAWavStream) {
  // A stand-in for lame that keeps its arguments and its input.
  const QString dir = QDir(test::homeDir()).filePath("enc");
  QDir().mkpath(dir);
  const QString program = dir + "/fake-lame";
  ASSERT_TRUE(test::writeFile(program, QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/argv'\n"
                                               "cat > \"$4\"\n")
                                           .arg(dir)
                                           .toUtf8()));
  QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
  store("record-format", "1");
  store("record-encoder", program);
  store("record-bitrate", "12; rm");
  store("record-filename", "it's \"$(x)\".wav");
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  render(4800);
  recorder->stopMixRecording();
  EXPECT_TRUE(errors->isEmpty()) << errorTexts().join("|").toStdString();
  const QString file = folder + "/2014-05-01_21h30m15s_0it's \"$(x)\".mp3";
  QFile argv(dir + "/argv");
  ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(argv.readAll()), "-b\n128\n-\n" + file + "\n");
  // What the encoder read: a float WAV stream with its header, then every frame.
  QFile input(file);
  ASSERT_TRUE(input.open(QIODevice::ReadOnly));
  const QByteArray b = input.readAll();
  ASSERT_TRUE(b.startsWith("RIFF"));
  const qsizetype data = b.indexOf("data");
  ASSERT_GT(data, 0);
  EXPECT_EQ(b.size() - data - 8, 4800 * 2 * 4);
}

TEST_F(RecorderTest, AFullRingDropsTheBlockAndReportsOnce) {
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  recorder->thread()->holdPump(true);  // a stalled disk
  render(kRecorderRate * 10 + 4096);
  // The tap posts one report; the engine's tick turns it into the error.
  snd_report report{};
  int posted = 0;
  while (core().reportTake(&report)) {
    if (report.user == recorder.get()) {
      ++posted;
      recorder->receiveSoundReport(report.kind);
    }
  }
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(errorTexts(),
            QStringList{"Recording Error: recording speed too high! Recording stopped!"});
  recorder->stopMixRecording();
  // What the ring took before it was full is in a complete file.
  const Wav wav = readWav(folder + "/" + files().value(0));
  ASSERT_TRUE(wav.ok);
  EXPECT_GE(wav.samples.size(), size_t(kRecorderRate) * 10 * 2 - 1024);
  EXPECT_LE(wav.samples.size(), size_t(kRecorderRate) * 10 * 2);
  for (size_t i = 0; i < wav.samples.size(); i += 1001)
    ASSERT_EQ(wav.samples[i], float(i / 2 * 4 + i % 2 + 1));
}

// The disk fills under a recording (a file-size limit stands in for it,
// with its signal ignored, so the write fails as on a full disk): the
// error says the file could not be written and why, in the log too, and
// the file keeps what was written, with a header that says so.
TEST_F(RecorderTest, AWriteThatFailsNamesTheFileAndTheSystemsReason) {
  const QString logFolder = QDir(test::homeDir()).filePath("fsize-log");
  ASSERT_TRUE(QDir().mkpath(logFolder));
  installLogFile(logFolder);
  open();
  test::NoFileGrowth full(256 * 1024);
  ASSERT_TRUE(recorder->startMixRecording());
  QElapsedTimer t;
  t.start();
  while (errors->isEmpty() && t.elapsed() < 10000) render(4800);
  full.lift();
  recorder->stopMixRecording();
  removeLogFile();

  ASSERT_EQ(files().size(), 1);
  const QString name = files().front();
  const QString expected = QStringLiteral(
                               "Recording Error: cannot write \"%1\": %2. Recording stopped; the "
                               "file keeps what was written before.")
                               .arg(name, qt_error_string(EFBIG));
  EXPECT_EQ(errorTexts(), QStringList{expected});
  // A notice: it stands its time on the line before the recording's end.
  EXPECT_EQ(errors->front().at(0).value<DJErrorEnum>(), DJERROR_NOTICE);
  QFile log(LogFile::fileName(logFolder));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString logged = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(logged.contains(expected)) << logged.toStdString();
  EXPECT_TRUE(logged.contains(folder + "/" + name)) << "the log does not name the path";
  const Wav wav = readWav(folder + "/" + name);
  ASSERT_TRUE(wav.ok) << "the header does not match what the file holds";
  EXPECT_GT(wav.samples.size(), 0u);
  for (size_t i = 0; i < wav.samples.size(); i += 1001)
    ASSERT_EQ(wav.samples[i], float(i / 2 * 4 + i % 2 + 1));
}

// The MP3 encoder writes its own file: the file-size limit ends it by its
// signal, which is said as the limit, not as an encoder not set; the real
// lame alike and a shell script whose copy of its input the signal ended.
TEST_F(RecorderTest, AnEncoderTheFileSizeLimitEndedIsSaidSo) {
  const QString dir = QDir(test::homeDir()).filePath("enc");
  QDir().mkpath(dir);
  const QString copier = dir + "/copying-encoder";
  ASSERT_TRUE(test::writeFile(copier, "#!/bin/sh\ncat > \"$4\"\n"));
  QFile::setPermissions(copier, QFile::permissions(copier) | QFile::ExeOwner);
  const QString lame = QStandardPaths::findExecutable("lame");
  ASSERT_FALSE(lame.isEmpty()) << "lame is not installed (scripts/install-deps installs it)";
  for (const QString& program : {copier, lame}) {
    SCOPED_TRACE(program.toStdString());
    for (const QString& old : files()) QFile::remove(folder + "/" + old);
    store("record-format", "1");
    store("record-encoder", program);
    open();
    test::NoFileGrowth full(16 * 1024);
    const bool started = recorder->startMixRecording();
    QElapsedTimer t;
    t.start();
    while (started && errors->isEmpty() && t.elapsed() < 10000) render(4800);
    full.lift();
    ASSERT_TRUE(started);
    recorder->stopMixRecording();
    ASSERT_EQ(files().size(), 1);
    const QString name = files().front();
    EXPECT_TRUE(name.endsWith(".mp3")) << name.toStdString();
    EXPECT_EQ(errorTexts(),
              QStringList{QStringLiteral("Recording Error: cannot write \"%1\": %2. Recording "
                                         "stopped; the file keeps what was written before.")
                              .arg(name, qt_error_string(EFBIG))});
    EXPECT_EQ(QFileInfo(folder + "/" + name).size(), 16 * 1024);
  }
}

TEST_F(RecorderTest, DetachingTheSourceFinishesTheFile) {
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  render(10000);
  recorder->detachSource();
  EXPECT_FALSE(recorder->isThreadRunning());
  EXPECT_FALSE(recorder->startMixRecording());  // no source any more
  const Wav wav = readWav(folder + "/" + files().value(0));
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.samples.size(), 20000u);
}

// A render stalled inside the tap (a device thread stopped mid-callback)
// past the wait that removes it: the recorder goes without waiting for it,
// and what the tap reads and the ring it writes stay until the render has
// returned (AddressSanitizer: freed under it before).
class StalledRecorderTest : public RecorderTest {
 protected:
  void SetUp() override {
    stalledHooks = true;
    RecorderTest::SetUp();
  }
};

TEST_F(StalledRecorderTest, ARecorderFreedUnderARenderStalledInItsTap) {
  open();
  ASSERT_TRUE(recorder->startMixRecording());
  test::StalledHooks::arm(BassRecordStream::kTapPriority);
  EXPECT_TRUE(test::StalledHooks::tearDownUnder([&] { render(256); },
                                                [&] {
                                                  errors.reset();
                                                  states.reset();
                                                  recorder.reset();
                                                }));
}

}  // namespace
}  // namespace dj::audio
