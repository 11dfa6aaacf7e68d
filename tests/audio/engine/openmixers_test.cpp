// The engine opening its outputs from the stored routing: a fake list of
// devices, mixers on the null device, fake decks.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/settingsmanager.h"
#include "audio/effects/limiteroption.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/splittermanager.h"
#include "audio/engine/ydjmanager.h"
#include "enginetest.h"
#include "platform/sound/soundlinked.h"
#include "tests/support/boundedwait.h"
#include "tests/support/fakedevicelayer.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

using test::FakeDeviceLayer;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

uint32_t constantProc(uint32_t, void* buffer, uint32_t length, void*) {
  auto* out = static_cast<float*>(buffer);
  for (uint32_t i = 0; i < length / 4; ++i) out[i] = i % 2 == 0 ? 0.25f : 0.5f;
  return length;
}

// A source as a deck would be: left 0.25, right 0.5.
class ConstantSource : public SplitterManager {
 public:
  ConstantSource() {
    stream = snd::core().streamCreate(kRate, 2, kDecodeFloat, constantProc, this);
  }
  ~ConstantSource() override {
    removeSplitters();
    snd::core().streamFree(stream);
  }
  uint32_t stream = 0;
};

// A full-scale source: a 100 Hz sine at 1.0 on the left, noise at 1.0 on
// the right.
class FullScaleSource : public SplitterManager {
 public:
  FullScaleSource() { stream = snd::core().streamCreate(kRate, 2, kDecodeFloat, proc, this); }
  ~FullScaleSource() override {
    removeSplitters();
    snd::core().streamFree(stream);
  }
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) {
    auto* self = static_cast<FullScaleSource*>(user);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t i = 0; i + 1 < length / 4; i += 2) {
      out[i] = float(std::sin(2.0 * 3.141592653589793 * 100.0 * double(self->frame++) / kRate));
      self->noise = self->noise * 1664525u + 1013904223u;
      out[i + 1] = float(self->noise >> 8) / float(1u << 23) - 1.0f;
    }
    return length;
  }
  uint32_t stream = 0;
  uint64_t frame = 0;
  uint32_t noise = 1;
};

void storeRouting(const QList<QMap<QString, QString>>& elements) {
  settings_manager* s = settings_manager::instance();
  s->setValue(0, "audio-elements-num", QString::number(elements.size()));
  for (int k = 0; k < elements.size(); ++k)
    s->setValues(0, "audioelement" + QString::number(k + 1), elements[k]);
}

QMap<QString, QString> element(const QString& device, int type, int channel) {
  return {{"type", QString::number(type)},
          {"device-name", device},
          {"device-id", ""},
          {"device-type", "0"},
          {"mono", "0"},
          {"mono-type", "0"},
          {"channel", QString::number(channel)}};
}

class OpenMixersTest : public EngineTest {
 protected:
  void SetUp() override {
    // The devices' capabilities are kept for the process: an earlier
    // case's device of the same name must not stand for this one's card.
    YDJManager::deleteInstance();
    EngineTest::SetUp();
    ASSERT_TRUE(snd::bindLinkedModules(&OpenMixersTest::collect, this));
    snd::core().setConfig(SND_CONFIG_NULL_CHANNELS, 4);
    card = &layer.add(DeviceLayer::Output, "Card", "", 0, 4);
    card->isDefault = true;
    card->rate = int(kRate);
    start();
  }
  void TearDown() override {
    source.reset();
    EngineTest::TearDown();
    AudioRouting::clear();
    snd::unbindModules();
  }

  void open() {
    inEngine([this] { engine->OpenMixers(kRate, false); });
  }
  // REC records "rec.wav" into folder through the encoder program, until
  // the guard it gives goes.
  static auto recordThrough(const QString& folder, const QString& program) {
    settings_manager* settings = settings_manager::instance();
    settings->setValue(Settings_Audio, "record-directory", folder);
    settings->setValue(Settings_Audio, "record-filename", "rec.wav");
    settings->setValue(Settings_Audio, "record-format", "1");
    settings->setValue(Settings_Audio, "record-encoder", program);
    return qScopeGuard([settings] {
      for (const char* key :
           {"record-directory", "record-filename", "record-format", "record-encoder"})
        settings->setValue(Settings_Audio, key, QString());
    });
  }
  std::vector<int> outputTypes() {
    std::vector<int> types;
    inEngine([&] {
      for (AudioMixer* o : engine->outputs()) types.push_back(o->outputType());
    });
    return types;
  }
  std::vector<UIDJError> errors() const {
    std::vector<UIDJError> out;
    for (const Sent& s : of(3)) out.push_back(s.value.value<UIDJError>());
    return out;
  }
  // Plays the constant source through every output and renders a block.
  std::vector<float> play() {
    source = std::make_unique<ConstantSource>();
    inEngine([this] { source->CreateSplitters(source->stream, engine->outputs(), 2); });
    EXPECT_TRUE(source->PlaySplitters());
    std::vector<float> out(64 * 4);
    EXPECT_TRUE(snd::core().nullDeviceRender(out.data(), 64));
    return out;
  }

  // What the sound modules logged, on any thread.
  std::vector<std::string> logged() {
    std::lock_guard lock(logMutex);
    return soundLog;
  }

  FakeDeviceLayer layer;
  FakeDeviceLayer::Device* card = nullptr;
  std::unique_ptr<ConstantSource> source;

 private:
  static void collect(void* user, int, const char* message) {
    auto* self = static_cast<OpenMixersTest*>(user);
    std::lock_guard lock(self->logMutex);
    self->soundLog.emplace_back(message);
  }
  std::mutex logMutex;
  std::vector<std::string> soundLog;
};

TEST_F(OpenMixersTest, MasterAndHeadphonesShareTheDeviceAndReopenWithTheSettings) {
  // What reading the routing alone does to the device (it reads its rate).
  QVector<AudioElement> probe;
  AudioRouting::readRouting(probe, false);
  int inits = card->inits;
  int frees = card->frees;
  AudioRouting::readRouting(probe, false);
  const int routingInits = card->inits - inits;
  const int routingFrees = card->frees - frees;
  probe.clear();

  // Both outputs open the device once, and neither closes it under the
  // other.
  inits = card->inits;
  frees = card->frees;
  open();
  EXPECT_EQ(outputTypes(), (std::vector<int>{0, 1}));
  EXPECT_EQ(card->inits - inits, routingInits + 1);
  EXPECT_EQ(card->frees - frees, routingFrees);
  EXPECT_TRUE(card->open);
  EXPECT_EQ(errors(), (std::vector<UIDJError>{{9, "", 10, 0}}));
  const std::vector<Sent> recorder = of(0, AUDIO_RECORDER_STATE);
  ASSERT_EQ(recorder.size(), 1u);
  EXPECT_EQ(recorder[0].value.value<AudioRecord>(), (AudioRecord{QString(), 0}));
  for (int n : {1, 2}) {
    const QStringList& calls = deck(n)->calls;
    const int mixer = calls.indexOf("openDeckMixer 48000");
    ASSERT_GE(mixer, 0);
    EXPECT_EQ(calls.indexOf("reconnectOutputs"), mixer + 1);
    EXPECT_GT(calls.indexOf("sendSamplesList 1"), mixer + 1);
  }

  // Master on 0-1 through its volume stage (+3 dB), headphones on 2-3 as
  // the source plays.
  const std::vector<float> out = play();
  const float boost = AudioMixer::kMasterBoost;
  for (int f : {0, 63}) {
    EXPECT_FLOAT_EQ(out[f * 4 + 0], 0.25f * boost);
    EXPECT_FLOAT_EQ(out[f * 4 + 1], 0.5f * boost);
    EXPECT_FLOAT_EQ(out[f * 4 + 2], 0.25f);
    EXPECT_FLOAT_EQ(out[f * 4 + 3], 0.5f);
  }
  source.reset();

  // New settings: the decks pause before the outputs go, the shared device
  // closes once and opens again, and the master volume is sent anew.
  sent.clear();
  deck(1)->calls.clear();
  inits = card->inits;
  frees = card->frees;
  inEngine([this] { engine->applyOutputsSettings(); });
  EXPECT_EQ(card->frees - frees, routingFrees + 1);
  EXPECT_EQ(card->inits - inits, routingInits + 1);
  EXPECT_EQ(outputTypes(), (std::vector<int>{0, 1}));
  const QStringList& calls = deck(1)->calls;
  EXPECT_EQ(calls.indexOf("suspendForOutputClose"), 0);
  EXPECT_LT(calls.indexOf("suspendForOutputClose"), calls.indexOf("openDeckMixer 48000"));
  EXPECT_EQ(of(0, AUDIO_MASTER_VOLUME).size(), 1u);

  frees = card->frees;
  inEngine([this] { engine->CloseMixers(); });
  EXPECT_TRUE(outputTypes().empty());
  EXPECT_EQ(card->frees - frees, 1);
  EXPECT_FALSE(card->open);
}

// The output device the engine plays on is recorded for the audio page:
// none after an open that opened nothing, the card once new settings open
// it (the decks' mixers made again on it), none after the close.
TEST_F(OpenMixersTest, NewSettingsOpenADeviceAfterAnOpenThatOpenedNothing) {
  card->failInit = true;
  open();
  EXPECT_TRUE(outputTypes().empty());
  const AudioRouting::DeviceList listed = AudioRouting::outputDevices();
  ASSERT_EQ(listed.size(), 1);
  EXPECT_FALSE(AudioRouting::isOpenOutput(*listed[0]));

  card->failInit = false;
  deck(1)->calls.clear();
  inEngine([this] { engine->applyOutputsSettings(); });
  EXPECT_EQ(outputTypes(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(card->open);
  EXPECT_TRUE(AudioRouting::isOpenOutput(*AudioRouting::outputDevices().value(0)));
  EXPECT_EQ(deck(1)->calls.filter("openDeckMixer").size(), 1);
  const std::vector<float> out = play();
  EXPECT_FLOAT_EQ(out[0], 0.25f * AudioMixer::kMasterBoost);
  source.reset();

  inEngine([this] { engine->CloseMixers(); });
  EXPECT_FALSE(AudioRouting::isOpenOutput(*AudioRouting::outputDevices().value(0)));
}

// The card the outputs play on goes away while a deck plays (its stream
// stopped by itself): the tick that sees it pauses the deck where it was,
// says what happened and what to do on the notice queue and in the log, and
// keeps the device alert up; the card no longer counts as open, so the audio
// page's Ok opens it again, and with it the alert goes.
TEST_F(OpenMixersTest, ACardThatGoesAwayPausesTheDecksAndSaysWhatToDo) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) logged << text;
      });
  const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
  const auto sentOf = [this](DJErrorEnum id) {
    QStringList texts;
    for (const Sent& s : of(3, id)) texts << s.value.value<UIDJError>().message;
    return texts;
  };

  open();
  ASSERT_EQ(outputTypes(), (std::vector<int>{0, 1}));
  ASSERT_TRUE(AudioRouting::isOpenOutput(*AudioRouting::outputDevices().value(0)));
  deck(1)->playing = true;
  deck(1)->position = 12.5;
  sent.clear();
  tick();
  EXPECT_TRUE(of(3).empty()) << "a card that plays was said to be lost";

  card->ended = true;
  tick();
  EXPECT_FALSE(deck(1)->playing) << "the deck still shows it plays on a card that went away";
  EXPECT_EQ(deck(1)->position, 12.5);
  const QString notice =
      "Sound lost: the sound device \"Card\" went away. Plug it in again, then press Ok in "
      "Settings > audio. The decks that played are paused where they were.";
  const QString alert =
      "No sound: the sound device \"Card\" went away. Plug it in again, then press Ok in "
      "Settings > audio.";
  EXPECT_EQ(sentOf(DJERROR_NOTICE), QStringList{notice});
  EXPECT_EQ(sentOf(DJERROR_AUDIO_DEVICE), QStringList{alert});
  EXPECT_TRUE(logged.contains(notice)) << logged.join('\n').toStdString();
  EXPECT_FALSE(AudioRouting::isOpenOutput(*AudioRouting::outputDevices().value(0)));

  // Said once, however many ticks see it; a play before the card is back
  // is told nothing can be heard.
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(sentOf(DJERROR_NOTICE).size(), 1);
  inEngine([this] { engine->received_ui_action(UI_play, 1, control_value{}); });
  EXPECT_EQ(sentOf(DJERROR_AUDIO_DEVICE), (QStringList{alert, alert}));

  // Plugged in again, and Ok: the card opens anew, the alert gives way, and
  // a later loss is said again.
  card->ended = false;
  sent.clear();
  inEngine([this] { engine->applyOutputsSettings(); });
  EXPECT_EQ(outputTypes(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(AudioRouting::isOpenOutput(*AudioRouting::outputDevices().value(0)));
  EXPECT_EQ(errors(), (std::vector<UIDJError>{{9, "", 10, 0}}));
  tick();
  EXPECT_TRUE(sentOf(DJERROR_NOTICE).isEmpty());
  card->ended = true;
  tick();
  EXPECT_EQ(sentOf(DJERROR_NOTICE).size(), 1);
}

// The card goes away under a recording whose encoder cannot take more for
// a while (it reads its input only after 3 s, so its pipe stays full, as a
// stalled disk would hold a writer): the tick says the sound was lost,
// naming the recording, without waiting for the encoder, which finishes
// the file in the background; the file then holds every frame recorded.
TEST_F(OpenMixersTest, ARecordingEndedByALostCardFinishesItsFileInTheBackground) {
  const QString dir = QDir(test::homeDir()).filePath("slow-encoder");
  const QString folder = dir + "/records";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = dir + "/encoder";
  const QString woke = dir + "/woke";  // the encoder began to read
  const QString done = dir + "/done";  // it read everything and ends
  ASSERT_TRUE(test::writeFile(program, QStringLiteral("#!/bin/sh\nsleep 3\n: > '%1'\n"
                                                      "cat > \"$4\"\n: > '%2'\n")
                                           .arg(woke, done)
                                           .toUtf8()));
  QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
  const auto restore = recordThrough(folder, program);

  open();
  play();
  control_value press;
  press.kind = CV_auto;
  press.valid = true;
  bool recording = false;
  QString path;  // the encoder makes it once it reads
  inEngine([&] {
    engine->received_ui_action(UI_record, 0, press);
    recording = engine->recorder()->isThreadRunning();
    path = engine->recorder()->thread()->currentFile();
  });
  ASSERT_TRUE(recording);
  ASSERT_FALSE(path.isEmpty());
  // A second of the master, more than the encoder's pipe holds.
  constexpr uint32_t kFrames = 512 * 94;
  std::vector<float> block(512 * 4);
  for (uint32_t n = 0; n < kFrames; n += 512)
    ASSERT_TRUE(snd::core().nullDeviceRender(block.data(), 512));

  card->ended = true;
  tick();
  EXPECT_FALSE(QFileInfo::exists(woke)) << "the tick waited for the encoder";
  QStringList notices;
  for (const Sent& s : of(3, DJERROR_NOTICE)) notices << s.value.value<UIDJError>().message;
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices.front().startsWith("Sound lost")) << notices.front().toStdString();
  EXPECT_TRUE(notices.front().contains(
      QStringLiteral("The recording ended with it: \"%1\"").arg(QFileInfo(path).fileName())))
      << notices.front().toStdString();
  inEngine([&] { recording = engine->recorder()->isThreadRunning(); });
  EXPECT_FALSE(recording);

  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!QFileInfo::exists(done) && std::chrono::steady_clock::now() < patience)
    QThread::msleep(10);
  ASSERT_TRUE(QFileInfo::exists(done)) << "the encoder never got the end of its input";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_TRUE(bytes.startsWith("RIFF"));
  const qsizetype data = bytes.indexOf("data");
  ASSERT_GT(data, 0);
  EXPECT_EQ(bytes.size() - data - 8, qsizetype(kFrames) * 2 * 4);
}

// The quit while REC is on: the engine goes, then the sound modules end, as
// the program's main does. The recording's MP3 encoder either takes its
// input only after 2 s (a disk slow to answer holds a writer so): it still
// gets all of it, the file is whole once the quit is over and nothing is
// said; or it never reads again (a disk gone with its hub, a hard network
// mount): the quit waits for it no longer than the modules' bound, and the
// log names the recording it could not finish, and why. A guard far past
// that bound lets the encoder go, so that a quit waiting for it fails the
// case rather than hanging it.
struct QuitCase {
  const char* what;
  const char* encoder;  // the script's end; %1 is the mark it leaves once done
  bool finishes;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.what; }

class QuitWithRecording : public OpenMixersTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitWithRecording, TheQuitFinishesTheFileOrSaysWhichItCouldNot) {
  const QuitCase& c = GetParam();
  const QString dir = QDir(test::homeDir()).filePath("quit-encoder");
  const QString folder = dir + "/records";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = dir + "/encoder";
  const QString pidFile = dir + "/pid";
  const QString done = dir + "/done";
  ASSERT_TRUE(test::writeFile(program, (QStringLiteral("#!/bin/sh\necho $$ > '%1'\n").arg(pidFile) +
                                        QString::fromLatin1(c.encoder).arg(done))
                                           .toUtf8()));
  QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
  const auto restore = recordThrough(folder, program);

  open();
  play();
  control_value press;
  press.kind = CV_auto;
  press.valid = true;
  bool recording = false;
  QString path;
  inEngine([&] {
    engine->received_ui_action(UI_record, 0, press);
    recording = engine->recorder()->isThreadRunning();
    path = engine->recorder()->thread()->currentFile();
  });
  ASSERT_TRUE(recording);
  ASSERT_FALSE(path.isEmpty());
  // A second of the master, more than the encoder's pipe holds.
  constexpr uint32_t kFrames = 512 * 94;
  std::vector<float> block(512 * 4);
  for (uint32_t n = 0; n < kFrames; n += 512)
    ASSERT_TRUE(snd::core().nullDeviceRender(block.data(), 512));
  pid_t pid = 0;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) pid = pid_t(file.readAll().trimmed().toLong());
        return pid > 0;
      },
      std::chrono::seconds(10)))
      << "the encoder never started";

  // The fixture's own end lets the source go first; the quit then follows
  // the program's order.
  source.reset();
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::atomic<bool> letGo{false};
  std::thread guard([&] {
    if (end.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    letGo.store(true);
    ::kill(pid, SIGKILL);
  });
  BassControl::deleteInstance();
  engine = nullptr;
  snd::unbindModules();
  ended.set_value();
  guard.join();
  ASSERT_FALSE(letGo.load()) << "the quit waited for an encoder that takes nothing more";

  const std::vector<std::string> lines = logged();
  const std::string unfinished = "The recording \"" + program.toStdString() + " -b 128 - " +
                                 path.toStdString() +
                                 "\" could not be finished: its encoder did not take its input "
                                 "within 10 s.";
  if (c.finishes) {
    EXPECT_TRUE(QFileInfo::exists(done)) << "the quit did not wait for the encoder to end";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("RIFF"));
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    EXPECT_EQ(bytes.size() - data - 8, qsizetype(kFrames) * 2 * 4);
    for (const std::string& line : lines)
      EXPECT_EQ(line.find("could not be finished"), std::string::npos) << line;
  } else {
    // Still there after the quit: nothing took it down to end the wait.
    EXPECT_EQ(::kill(pid, 0), 0);
    // Lets the thread left behind end, with the encoder.
    ::kill(pid, SIGKILL);
    EXPECT_NE(std::find(lines.begin(), lines.end(), unfinished), lines.end()) << unfinished;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, QuitWithRecording,
    ::testing::Values(QuitCase{"Slow", "sleep 2\ncat > \"$4\"\n: > '%1'\n", true},
                      QuitCase{"Stuck", "exec sleep 300\n", false}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.what); });

// The card the outputs play on goes away and comes back under another card
// number (ALSA numbers the cards in the order they appear; the old number
// is another card's now, or nobody's). The sound layer lists the cards as
// they were when it looked; the Ok that reopens the outputs has it look
// again, and the card is found there by its id, which its new name does
// not share, with the routing stored for it.
TEST_F(OpenMixersTest, ACardBackUnderAnotherNumberIsFoundByItsIdAtTheReopen) {
  const QByteArray usb = "hw:CARD=USB,DEV=0";
  card->name = "USB Audio (hw:1,0)";
  card->id = usb;
  QMap<QString, QString> master = element("USB Audio (hw:1,0)", 0, 2);
  master["device-id"] = QString::fromUtf8(usb);
  storeRouting({master});
  settings_manager::instance()->setValue(0, "default-output", "USB Audio (hw:1,0);" + usb);
  const auto openOutputs = [this] {
    std::vector<std::pair<std::string, int>> out;
    inEngine([&] {
      for (AudioMixer* o : engine->outputs())
        out.emplace_back(o->entry().device->id.toStdString(), o->firstChannel());
    });
    return out;
  };
  open();
  ASSERT_EQ(openOutputs(), (std::vector<std::pair<std::string, int>>{{usb.toStdString(), 2}}));

  card->ended = true;
  tick();
  // Back as card 2; the old number opens nothing the card's routing fits.
  card->failInit = true;
  layer.onRelist = [usb](FakeDeviceLayer& l) {
    l.clear(DeviceLayer::Output);
    l.add(DeviceLayer::Output, "HDA Intel PCH (hw:1,0)", "hw:CARD=PCH,DEV=0", 0, 2);
    l.add(DeviceLayer::Output, "USB Audio (hw:2,0)", usb, 0, 4).rate = int(kRate);
  };
  inEngine([this] { engine->applyOutputsSettings(); });
  EXPECT_EQ(openOutputs(), (std::vector<std::pair<std::string, int>>{{usb.toStdString(), 2}}));
  ASSERT_EQ(layer.count(DeviceLayer::Output), 2) << "the cards were not listed again";
  EXPECT_TRUE(layer.at(DeviceLayer::Output, 2).open);
  EXPECT_FALSE(layer.at(DeviceLayer::Output, 1).open);
  EXPECT_TRUE(AudioRouting::isOpenOutput(*AudioRouting::outputDevices().value(1)));
}

TEST_F(OpenMixersTest, TheAudioPageReadsTheDeviceListsWhileTheEngineOpensADevice) {
  // The engine's open of the card is held until the page (this thread) has
  // read the lists, as its device combo does: it must not wait for it.
  std::atomic<bool> opening{false};
  std::atomic<bool> read{false};
  layer.beforeInit = [&](DeviceLayer::Kind kind, bool measureLatency) {
    // Listing the devices measures each too, before the lists are there.
    if (kind != DeviceLayer::Output || !measureLatency || AudioRouting::outputDevices().isEmpty() ||
        opening.exchange(true))
      return;
    while (!read.load()) QThread::yieldCurrentThread();
  };
  QMetaObject::invokeMethod(engine, [this] { engine->OpenMixers(kRate, false); });
  if (!dj::test::waitUntil([&] { return opening.load(); })) {
    read.store(true);
    FAIL() << "the engine never opened the output";
  }
  // Bounded (10 s) only so that a page that would wait fails instead of hanging.
  const bool locked = AudioRouting::mutex().tryLock(10000);
  AudioRouting::DeviceList outputs;
  if (locked) {
    outputs = AudioRouting::outputDevices();
    AudioRouting::mutex().unlock();
  }
  read.store(true);
  ASSERT_TRUE(locked) << "the page waited for the engine's open";
  EXPECT_EQ(outputTypes(), (std::vector<int>{0, 1}));
  layer.beforeInit = nullptr;
  // The engine played through its own records: the page's stay closed.
  ASSERT_EQ(outputs.size(), 1);
  EXPECT_EQ(outputs[0]->index, -1);
  inEngine([&] {
    for (AudioMixer* o : engine->outputs()) EXPECT_NE(o->entry().device, outputs[0]);
  });
  EXPECT_TRUE(card->open);
}

TEST_F(OpenMixersTest, RoutingOutcomes) {
  const UIDJError devicesWork{9, "", 10, 0};
  const UIDJError noMaster{8,
                           "No master channel present in audio settings. Master recording will "
                           "not be available.",
                           95, 0};
  const UIDJError cannotInit{0, "Cannot init device: Card", 10, 0};
  const UIDJError noOutput{
      0, "No sound output: no device could be opened. Choose one in Settings > audio.", 10, 0};
  struct Row {
    const char* name;
    QList<QMap<QString, QString>> routing;
    bool failing;
    bool noDevice;
    std::vector<int> types;
    std::vector<UIDJError> errors;
    bool oneMixer = false;  // the outputs play into one mixer
  };
  // clang-format off
  const Row rows[] = {
      {"headphones only", {element("Card", 1, 2)}, false, false, {1}, {devicesWork, noMaster}},
      {"deck A on the master's channels", {element("Card", 0, 0), element("Card", 2, 0)}, false,
       false, {0, 2}, {devicesWork}, true},
      {"headphones beside the master", {element("Card", 0, 0), element("Card", 1, 2)}, false,
       false, {0, 1}, {devicesWork}, false},
      {"master on 2-3", {element("Card", 0, 2)}, false, false, {0}, {devicesWork}},
      // The stored master fails, then the default master and headphones.
      {"device fails", {element("Card", 0, 0)}, true, false, {},
       {cannotInit, cannotInit, cannotInit}},
      {"no device at all", {}, false, true, {}, {noOutput}},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    inEngine([this] { engine->CloseMixers(); });
    storeRouting(r.routing);
    card->enabled = !r.noDevice;
    card->failInit = r.failing;
    sent.clear();
    deck(1)->calls.clear();
    open();
    EXPECT_EQ(outputTypes(), r.types);
    EXPECT_EQ(errors(), r.errors);
    // The decks rebuild their mixers in any case, but join outputs only
    // when there are some.
    EXPECT_TRUE(deck(1)->calls.contains("openDeckMixer 48000"));
    EXPECT_EQ(deck(1)->calls.contains("reconnectOutputs"), !r.types.empty());
    EXPECT_EQ(of(0, AUDIO_RECORDER_STATE).size(), r.types.empty() ? 0u : 1u);
    if (r.types.size() == 2) {
      inEngine([&] {
        EXPECT_EQ(engine->outputs()[0]->stream() == engine->outputs()[1]->stream(), r.oneMixer);
      });
    }
    // Starting a deck says nothing will be heard only when nothing opened.
    sent.clear();
    inEngine([this] { engine->received_ui_action(UI_play, 1, control_value{}); });
    EXPECT_EQ(of(3).size(), r.types.empty() ? 1u : 0u);
    if (r.oneMixer) {
      // Deck A's source reaches the mixer twice, through one volume stage.
      EXPECT_FLOAT_EQ(play()[0], 2 * 0.25f * AudioMixer::kMasterBoost);
      source.reset();
    }
  }
}

TEST_F(OpenMixersTest, MasterLimiterHoldsItsCeilingAfterTheVolumeStage) {
  // Option on: at full master volume (+3 dB) the master never passes the
  // limiter's ceiling once the limiter's one-second fade-in is over; the
  // headphones have no limiter.
  open();
  auto loud = std::make_unique<FullScaleSource>();
  inEngine([&] { loud->CreateSplitters(loud->stream, engine->outputs(), 2); });
  ASSERT_TRUE(loud->PlaySplitters());
  const float ceiling = std::pow(10.0f, -0.1f / 20.0f);
  std::vector<float> out(4800 * 4);
  float headphonesPeak = 0.0f;
  for (int block = 0; block < 15; ++block) {
    ASSERT_TRUE(snd::core().nullDeviceRender(out.data(), 4800));
    for (int f = 0; f < 4800; ++f) {
      headphonesPeak = std::max(headphonesPeak, std::fabs(out[size_t(f) * 4 + 2]));
      if (block < 10) continue;
      ASSERT_LE(std::fabs(out[size_t(f) * 4]), ceiling) << block << " " << f;
      ASSERT_LE(std::fabs(out[size_t(f) * 4 + 1]), ceiling) << block << " " << f;
    }
  }
  EXPECT_GT(headphonesPeak, 0.99f);
  loud.reset();
  inEngine([this] { engine->CloseMixers(); });

  // Option off: the master is the volume stage's output bit for bit, with
  // no delay, from the first frame.
  LimiterOption::setEnabled(false);
  open();
  loud = std::make_unique<FullScaleSource>();
  auto reference = std::make_unique<FullScaleSource>();
  inEngine([&] { loud->CreateSplitters(loud->stream, engine->outputs(), 2); });
  ASSERT_TRUE(loud->PlaySplitters());
  std::vector<float> expected(4800 * 2);
  for (int block = 0; block < 3; ++block) {
    ASSERT_TRUE(snd::core().nullDeviceRender(out.data(), 4800));
    FullScaleSource::proc(0, expected.data(), uint32_t(expected.size() * 4), reference.get());
    for (int f = 0; f < 4800; ++f) {
      ASSERT_EQ(out[size_t(f) * 4], expected[size_t(f) * 2] * (1.0f * AudioMixer::kMasterBoost))
          << block << " " << f;
      ASSERT_EQ(out[size_t(f) * 4 + 1],
                expected[size_t(f) * 2 + 1] * (1.0f * AudioMixer::kMasterBoost))
          << block << " " << f;
    }
  }
  LimiterOption::setEnabled(true);
}

}  // namespace
}  // namespace dj::audio
