// Every engine and deck record crosses threads through a queued connection
// intact, under the name its QVariant reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QThread>
#include <QVariant>
#include <functional>

#include "audio/records/audioenums.h"
#include "audio/records/audiopeak.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "audio/records/trackinfo.h"

namespace {

using dj::AUDIOEnum;

// Lives in a worker thread; sends each value straight back.
class Echo : public QObject {
  Q_OBJECT
 public slots:
  // Runs in the worker thread, because Echo is moved there and the connection is queued. The reply
  // then crosses back, so each value makes two crossings.
  void receive(AUDIOEnum id, int channel, QVariant value) { emit reply(id, channel, value); }
 signals:
  void reply(AUDIOEnum id, int channel, QVariant value);
};

class Sender : public QObject {
  Q_OBJECT
 signals:
  // The enum is written without its namespace, the same short form that the test of short names
  // looks up.
  void send(AUDIOEnum id, int channel, QVariant value);
};

template <typename T>
bool sameValue(const QVariant& a, const QVariant& b) {
  // Uses the record's own equality, so a field which that equality leaves out is not checked. A
  // variant of another type would convert to a default T, which is why the type name is checked
  // separately.
  return a.value<T>() == b.value<T>();
}

bool sameBpm(const dj::AUDIOBPMResults& a, const dj::AUDIOBPMResults& b) {
  // The record's own equality leaves out the grid, the path and the flag.
  return a == b && a.beats == b.beats && a.path == b.path && a.flag == b.flag;
}

// Compares field by field instead of using one equality, so that the beat grid, path and flag
// inside the BPM results count as well.
bool sameTrack(const QVariant& va, const QVariant& vb) {
  const auto a = va.value<dj::AUDIOTrackInfo>();
  const auto b = vb.value<dj::AUDIOTrackInfo>();
  return a.media == b.media && sameBpm(a.bpmResults, b.bpmResults) && a.beatTimes == b.beatTimes &&
         a.timeSignature == b.timeSignature && a.keyResults == b.keyResults &&
         a.bpmOffset == b.bpmOffset && a.analysed == b.analysed && a.loudnessGain == b.loudnessGain;
}

// One row of the table: the name the QVariant must report, the sample to send, and the comparison
// that decides whether it arrived intact.
struct Case {
  const char* typeName;
  QVariant value;
  std::function<bool(const QVariant&, const QVariant&)> same;
};

// The values are chosen away from the defaults, for example 127.5 against a default bpm of 90, so
// that a lost record cannot pass for a sample.
dj::AUDIOBPMResults sampleBpm() {
  dj::AUDIOBPMResults r;
  r.bpm = 127.5;
  r.gridOffset = -0.02;
  r.beats = {{0.25, 127.5f, 0.5f}, {0.72, 127.5f, 0.25f}};
  r.timeSignature = 4;
  r.trackerValue = 2;
  r.path = "/music/a.mp3";
  r.flag = true;
  return r;
}

dj::AudioMediaInfo sampleMedia() {
  dj::AudioMediaInfo m;
  m.deck = 2;
  // The path contains a non-ASCII letter and a space, so the text has to survive beyond plain
  // ASCII.
  m.path = "/music/ä b.flac";
  m.fileName = "ä b.flac";
  m.artist = "Artist";
  m.title = "Title";
  m.album = "Album";
  m.genre = "House";
  m.year = "2001";
  m.comment = "c";
  m.trackNumber = "7";
  m.composer = "Comp";
  m.albumArtist = "AA";
  m.bpm = 124.0f;
  m.lengthSeconds = 301.5;
  m.bitrate = 320.0;
  m.sampleRate = 44100.0f;
  m.cover = QImage(4, 3, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels; filling it gives the cover a defined content.
  m.cover.fill(Qt::red);
  return m;
}

// QVariant::fromValue stores a copy, so the local records may go out of scope once the table is
// built. A new record type needs a row here to be covered by the crossing test.
std::vector<Case> cases() {
  std::vector<Case> list;
  list.push_back({"dj::UIDJError", QVariant::fromValue(dj::UIDJError{9, "devices work", 10, 0}),
                  sameValue<dj::UIDJError>});

  dj::AudioSongPos pos;
  pos.deck = {12.5, -1.0};
  // Sets a single pad inside the nested array; the other pads keep their default of -1.
  pos.sampler[1][3] = 0.75;
  pos.sequencer = {0.0, 1.0};
  list.push_back({"dj::AudioSongPos", QVariant::fromValue(pos), sameValue<dj::AudioSongPos>});

  dj::VisualsSource vis;
  vis.cpuLoad = 0.25f;
  vis.battery = 1.0f;
  vis.levelLeft = {0.5f, 0.125f};
  vis.levelRight = {0.375f, 0.0625f};
  list.push_back({"dj::VisualsSource", QVariant::fromValue(vis), sameValue<dj::VisualsSource>});
  list.push_back({"dj::AudioProp", QVariant::fromValue(dj::AudioProp{16383.0, 0.5, 1.0}),
                  sameValue<dj::AudioProp>});
  list.push_back({"dj::AutomixOptions", QVariant::fromValue(dj::AutomixOptions{1, 8}),
                  sameValue<dj::AutomixOptions>});
  list.push_back({"dj::AUDIOEffectLimitInfo",
                  QVariant::fromValue(dj::AUDIOEffectLimitInfo{1, true, 32000, 3}),
                  sameValue<dj::AUDIOEffectLimitInfo>});
  list.push_back({"dj::velocity_data", QVariant::fromValue(dj::velocity_data{1, 20000}),
                  sameValue<dj::velocity_data>});
  list.push_back({"dj::AudioRecord", QVariant::fromValue(dj::AudioRecord{"/rec/mix.wav", 1}),
                  sameValue<dj::AudioRecord>});

  dj::AudioAnalyzeData analyze;
  analyze.status = 3;
  analyze.error = {8, "Unsupported file format.", 95, 1};
  analyze.path = "/music/b.ogg";
  analyze.percent = 42.0f;
  analyze.bpm = 128.0f;
  analyze.key = 5;
  analyze.flag = true;
  analyze.done = 3;
  analyze.total = 9;
  analyze.loudness = -7.5f;
  list.push_back(
      {"dj::AudioAnalyzeData", QVariant::fromValue(analyze), sameValue<dj::AudioAnalyzeData>});

  dj::Panel_info panel;
  panel.name = "deck1;sampler1^deck1";
  panel.visible_panels = {"deck1", "browser"};
  panel.panels.insert("deck1", {nullptr});
  panel.panel_groups.insert(1, {"deck1", "sampler1"});
  list.push_back({"dj::Panel_info", QVariant::fromValue(panel), sameValue<dj::Panel_info>});

  list.push_back(
      {"dj::AudioMediaInfo", QVariant::fromValue(sampleMedia()), sameValue<dj::AudioMediaInfo>});

  dj::AUDIOTrackInfo track;
  track.media = sampleMedia();
  track.bpmResults = sampleBpm();
  track.bpmResults.flag = true;  // assignment keeps the target's flag
  track.beatTimes = {0.25, 0.72};
  track.timeSignature = 4;
  track.keyResults = {7, 0.5f, 440.0f, "/music/a.mp3", true};
  track.bpmOffset = 0.1;
  track.analysed = true;
  track.loudnessGain = -3.0f;
  list.push_back({"dj::AUDIOTrackInfo", QVariant::fromValue(track), sameTrack});

  // Allocates three windows, so index 1 below is within range. Copies share these arrays, so the
  // record that crosses still refers to the same storage as the original.
  dj::AUDIOLength length = dj::AUDIOLength::withWindows(3);
  length.length = 0.025;
  length.peaks[1] = {0.5f, 0.25f};
  length.rescan = true;
  length.path = "/music/a.mp3";
  list.push_back({"dj::AUDIOLength", QVariant::fromValue(length), sameValue<dj::AUDIOLength>});

  list.push_back({"dj::AUDIOLoop", QVariant::fromValue(dj::AUDIOLoop{1.5, 2.0, 4.0}),
                  sameValue<dj::AUDIOLoop>});

  dj::AudioPeak peak;
  peak.count = 2000;
  // The first and last of the 2000 entries are set, which would expose a copy that stops short.
  peak.time[1999] = 19.99;
  peak.left[0] = 0.5f;
  peak.right[1999] = 0.25f;
  peak.lastIndex = 2100;
  peak.total = 30000;
  list.push_back({"dj::AudioPeak", QVariant::fromValue(peak), sameValue<dj::AudioPeak>});

  list.push_back({"dj::AudioCue",
                  QVariant::fromValue(dj::AudioCue{"/music/a.mp3", 3, 12.5, 551250, "Drop"}),
                  sameValue<dj::AudioCue>});
  // The record's own equality would accept a lost beat grid, so this row compares through sameBpm.
  list.push_back({"dj::AUDIOBPMResults", QVariant::fromValue(sampleBpm()),
                  [](const QVariant& a, const QVariant& b) {
                    return sameBpm(a.value<dj::AUDIOBPMResults>(), b.value<dj::AUDIOBPMResults>());
                  }});
  list.push_back({"dj::AUDIOKeyResults",
                  QVariant::fromValue(dj::AUDIOKeyResults{11, 0.75f, 441.5f, "/m/c.wav", true}),
                  sameValue<dj::AUDIOKeyResults>});

  dj::AUDIOEffects effects;
  dj::AUDIOEffectDescriptor fx;
  fx.id = 9;
  fx.name = "Echo";
  fx.active = true;
  fx.knobs[5] = {32766.0, 1.0, 0.0};
  // One filled effect and one default effect, with an order that swaps them, so that a mix-up of
  // positions would show.
  effects.effects = {fx, dj::AUDIOEffectDescriptor{}};
  effects.order = {1, 0};
  effects.selected = 1;
  list.push_back({"dj::AUDIOEffects", QVariant::fromValue(effects), sameValue<dj::AUDIOEffects>});
  list.push_back(
      {"dj::AUDIOEffectBankActivationStatus",
       QVariant::fromValue(dj::AUDIOEffectBankActivationStatus{{1.0f, 0.5f}, {false, true}}),
       sameValue<dj::AUDIOEffectBankActivationStatus>});

  dj::AUDIOSamples samples;
  samples.entries = {{1, "Kick", "/s/Kick.mp3", 0.5, 16383.0, 50.0, 0.0, true, false, false},
                     {2, "<not loaded>", "", 0.0, 0.0, 0.0, 0.0, false, false, true}};
  samples.selected = 2;
  list.push_back({"dj::AUDIOSamples", QVariant::fromValue(samples), sameValue<dj::AUDIOSamples>});

  dj::AUDIOArrangerSampleConfig pattern;
  // Marks the first and last step only, leaving the ones between at their default.
  pattern.steps[0] = pattern.steps[15] = true;
  list.push_back({"dj::AUDIOArrangerSampleConfig", QVariant::fromValue(pattern),
                  sameValue<dj::AUDIOArrangerSampleConfig>});
  list.push_back({"dj::audio::AnalyzeRequest",
                  QVariant::fromValue(dj::audio::AnalyzeRequest{"/m/d.mp3", 3, 17, true, 126.0f}),
                  sameValue<dj::audio::AnalyzeRequest>});
  list.push_back(
      {"dj::DJErrorEnum", QVariant::fromValue(dj::DJERROR_RECORDING), sameValue<dj::DJErrorEnum>});
  // In Qt 6 QVector is an alias of QList, so the variant reports the QList name.
  list.push_back({"QList<double>", QVariant::fromValue(QVector<double>{0.5, 1.0}),
                  sameValue<QVector<double>>});
  return list;
}

// Sends every sample to a worker thread and back, then compares type name, order and content. The
// main thread sends everything first and afterwards collects the replies by processing its own
// events.
TEST(EngineRecords, EveryRecordCrossesThreadsThroughAQueuedConnectionIntact) {
  dj::registerEngineMetaTypes();
  QThread worker;
  Echo echo;
  // Must happen before anything is sent, since a queued call runs in the thread the receiver
  // belongs to.
  echo.moveToThread(&worker);
  worker.start();
  Sender sender;
  QObject::connect(&sender, &Sender::send, &echo, &Echo::receive, Qt::QueuedConnection);

  std::vector<QVariant> received;
  std::vector<int> channels;
  QObject receiver;
  // The reply is emitted in the worker while receiver lives in this thread, so the default
  // connection queues it. The lambda therefore runs here, inside processEvents, and the vectors
  // need no lock.
  QObject::connect(&echo, &Echo::reply, &receiver, [&](AUDIOEnum, int channel, QVariant value) {
    received.push_back(value);
    channels.push_back(channel);
  });

  const auto table = cases();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The row index travels as the channel, which later shows that reply i belongs to row i. The
    // id is the same for all rows and is ignored on return.
    emit sender.send(dj::AUDIO_LOOP, static_cast<int>(i), table[i].value);
  }
  // Ends the wait after five seconds, so a lost reply fails the size check below instead of
  // hanging the test.
  QDeadlineTimer deadline(5000);
  while (received.size() < table.size() && !deadline.hasExpired()) {
    // Nothing else runs an event loop in this thread; without this call the queued replies would
    // never be delivered.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  worker.quit();
  // The thread must have finished before echo and worker are destroyed, because destroying a
  // running QThread aborts the program.
  worker.wait();

  // An assertion, because the loop below indexes both result vectors by table row.
  ASSERT_EQ(received.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].typeName);
    EXPECT_EQ(channels[i], static_cast<int>(i));
    EXPECT_STREQ(received[i].typeName(), table[i].typeName);
    EXPECT_TRUE(table[i].same(received[i], table[i].value));
    // A default record differs from every sample: the comparison looks at
    // the fields, not only at the type.
    QVariant empty(received[i].metaType());
    // A new sample must therefore differ from its default in at least one field that its
    // comparison looks at.
    EXPECT_FALSE(table[i].same(empty, table[i].value));
  }
}

TEST(EngineRecords, SignalArgumentTypesAreKnownByTheirShortNames) {
  dj::registerEngineMetaTypes();
  // An unregistered name yields an invalid QMetaType, which would not equal the enum's own type.
  EXPECT_EQ(QMetaType::fromName("AUDIOEnum"), QMetaType::fromType<dj::AUDIOEnum>());
  EXPECT_EQ(QMetaType::fromName("DJErrorEnum"), QMetaType::fromType<dj::DJErrorEnum>());
}

TEST(EngineRecords, BpmResultsAssignmentKeepsTheTargetsFlagAndEqualityIgnoresTheGrid) {
  dj::AUDIOBPMResults target;
  target.flag = false;
  const dj::AUDIOBPMResults source = sampleBpm();  // flag true
  // Copies the measures, grid and path but leaves the flag false, although the source's flag is
  // true.
  target = source;
  EXPECT_FALSE(target.flag);
  EXPECT_EQ(target.beats, source.beats);
  EXPECT_EQ(target.path, source.path);
  // Copy construction, unlike assignment, takes the flag along.
  const dj::AUDIOBPMResults copy(source);
  EXPECT_TRUE(copy.flag);

  // Despite the equals sign this is copy construction, so the flag is copied here too.
  dj::AUDIOBPMResults other = source;
  other.beats.clear();
  other.path.clear();
  EXPECT_TRUE(other == source);
  // The time signature does take part in equality: 3 against 4 makes the records differ.
  other.timeSignature = 3;
  EXPECT_FALSE(other == source);
}

// Assigning a whole track takes over key, key value and tuning, while the target keeps the path
// and flag of its own key results. Code that wants those two from the source must set them itself.
TEST(EngineRecords, TrackInfoAssignmentCopiesOnlyTheKeyMeasures) {
  dj::AUDIOTrackInfo target;
  target.keyResults = {-1, 0.0f, 0.0f, "/own/path.mp3", true};
  dj::AUDIOTrackInfo source;
  source.keyResults = {4, 0.5f, 442.0f, "/other.mp3", false};
  source.analysed = true;
  target = source;
  EXPECT_EQ(target.keyResults.key, 4);
  EXPECT_EQ(target.keyResults.keyValue, 0.5f);
  EXPECT_EQ(target.keyResults.tuningHz, 442.0f);
  EXPECT_EQ(target.keyResults.path, "/own/path.mp3");
  EXPECT_TRUE(target.keyResults.flag);
  EXPECT_TRUE(target.analysed);
}

// These defaults are what a reader sees before real data arrives: -1 marks a position or key that
// is not there, while the tempo starts at 90 and the automix fade at 4 seconds.
TEST(EngineRecords, DefaultsAreTheNothingToShowValues) {
  const dj::AudioSongPos pos;
  for (double d : pos.deck) EXPECT_EQ(d, -1.0);
  for (const auto& pads : pos.sampler)
    for (double p : pads) EXPECT_EQ(p, -1.0);
  EXPECT_EQ(dj::AUDIOBPMResults{}.bpm, 90.0);
  EXPECT_EQ(dj::AUDIOKeyResults{}.key, -1);
  EXPECT_EQ(dj::AutomixOptions{}.fadeSeconds, 4);
  const dj::AUDIOLength length = dj::AUDIOLength::withWindows(5);
  EXPECT_EQ(length.count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(length.maxima[i], 0.0f);
  // Copying the record shares the arrays.
  dj::AUDIOLength copy = length;
  // Writing through the copy changes the original too, even though that is const. A holder of one
  // copy must expect changes made through another.
  copy.maxima[2] = 0.5f;
  EXPECT_EQ(length.maxima[2], 0.5f);
}

}  // namespace

#include "records_test.moc"
