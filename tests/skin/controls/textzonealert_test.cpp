// The status line: which sources set the alert, how they compete, how it
// ends and how its background is coloured, on a manual clock.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <optional>

#include "app/enginetimer.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/textzones.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.show();
    zone = new view::textzone_alert(&hub);
    zone->show();
  }

  QString alert() const { return zone->alert_text(); }
  void error(int category, int priority, const QString& text, int code = 8, int deck = 0) {
    hub.received_error(DJErrorEnum(category), deck,
                       QVariant::fromValue(UIDJError{code, text, priority, deck}));
  }
  void action(UIActionEnum a, const QString& text) {
    control_value value;
    value.text = text;
    zone->received_ui_action(a, 0, value);
  }
  QColor background() const {
    return zone->autoFillBackground() ? zone->palette().color(QPalette::Window) : QColor();
  }

  test::TestEngine engine;  // before the clock, so the engine's timers stay real
  common::ManualTimerClock clock;
  test::TestHub hub;
  view::textzone_view* zone = nullptr;
};

// Each error category against a shown alert of priority 50: accepted at
// or below it, never for the categories that only log.
TEST_F(AlertTest, ErrorsCompeteByPriority) {
  const struct {
    int category;
    bool shown;
  } rows[] = {{0, true},  {1, true}, {5, true},  {6, true},  {7, true}, {8, true},
              {10, true}, {2, false}, {3, false}, {4, false}, {9, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.category);
    for (int priority : {51, 50, 49}) {
      zone->alert_time_timedout();
      error(5, 50, "current");
      error(row.category, priority, "new");
      const bool accepted = row.shown && priority <= 50;
      EXPECT_EQ(alert(), accepted ? "new" : "current") << priority;
    }
  }
  // A payload of another type is ignored.
  zone->alert_time_timedout();
  hub.received_error(DJErrorEnum(5), 0, QVariant(QStringLiteral("not a record")));
  EXPECT_EQ(alert(), "Ready...");
}

// What the line shows after a second error: the newer wins at the same
// priority whatever the age of the shown one, an error without a message
// never blanks the line, and a timed alert that has ended makes way.
TEST_F(AlertTest, TheLineChoosesTheNewestImportantErrorThatSaysSomething) {
  struct Error {
    int category;
    int priority;
    const char* text;
    int code = 1;
  };
  const struct {
    const char* name;
    std::optional<Error> shown;  // none: the line is idle
    double age;                  // seconds between the two
    Error next;
    const char* reads;
    std::optional<bool> red;  // the device alert's background; none: not a device alert
  } rows[] = {
      {"a blank device error on an idle line", {}, 0, {0, 10, ""}, "Ready...", false},
      {"a device error on an idle line", {}, 0, {0, 10, "no output"}, "no output", true},
      {"newer device error, same priority", Error{0, 10, ""}, 1, {0, 10, "no output"},
       "no output", true},
      {"newer device error replaces an old one", Error{0, 10, "first"}, 60, {0, 10, "second"},
       "second", true},
      {"blank after a message", Error{0, 10, "no output"}, 1, {0, 10, ""}, "no output", true},
      {"blank of more importance", Error{0, 10, "no output"}, 1, {0, 3, ""}, "no output", true},
      {"only spaces", Error{8, 95, "loading"}, 0, {8, 95, "   "}, "loading", {}},
      {"less important", Error{0, 10, "no output"}, 1, {7, 11, "rec"}, "no output", true},
      {"more important", Error{7, 92, "rec"}, 1, {0, 9, "no output"}, "no output", true},
      {"recording at the device's priority", Error{0, 10, "no output"}, 1,
       {7, 10, "cannot record"}, "cannot record", true},
      {"controller, same priority", Error{1, 20, "midi 1"}, 5, {1, 20, "midi 2"}, "midi 2", {}},
      {"a timed alert holds its place", Error{6, 91, "make a loop"}, 5, {8, 95, "file"},
       "make a loop", {}},
      {"a timed alert that ended makes way", Error{6, 91, "make a loop"}, 11, {8, 95, "file"},
       "file", {}},
  };
  double now = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    delete zone;
    zone = new view::textzone_alert(&hub);
    zone->show();
    if (row.shown) error(row.shown->category, row.shown->priority, row.shown->text,
                         row.shown->code);
    clock.advanceTo(now += row.age);
    error(row.next.category, row.next.priority, row.next.text, row.next.code);
    EXPECT_EQ(alert(), row.reads);
    if (row.red) {
      EXPECT_EQ(background() == QColor(Qt::red), *row.red);
    }
  }
}

TEST_F(AlertTest, TimedAlertsEndAfterTenSeconds) {
  error(6, 50, "timed");
  zone->grab();                              // a paint
  EXPECT_EQ(background(), QColor(Qt::red));  // red from its first paint
  clock.advanceTo(9.9);
  EXPECT_EQ(alert(), "timed");
  clock.advanceTo(10.0);
  EXPECT_EQ(alert(), "Ready...");
  EXPECT_FALSE(zone->autoFillBackground());

  // A database error stands over anything for its ten seconds; the line
  // then shows again what it held.
  error(5, 1, "important");
  action(UI_database_error, "database locked");
  EXPECT_EQ(alert(), "database locked");
  clock.advanceTo(19.9);
  EXPECT_EQ(alert(), "database locked");
  clock.advanceTo(20.0);
  EXPECT_EQ(alert(), "important");
}

// The notices that matter (the library's and the browser's reports, a
// privilege refused) take the line in turn, each for its whole time,
// whatever comes meanwhile: the controller alarm waits and then has its
// own ten seconds, progress goes on underneath.
TEST_F(AlertTest, NoticesStandTheirWholeTimeOneAfterAnother) {
  QStringList shown;
  QObject::connect(zone, &view::textzone_view::alert_shown,
                   [&](const QString& text) { shown << text; });
  // Each notice is read once its whole time is up, not when first shown.
  QStringList stood;
  QObject::connect(zone, &view::textzone_view::notice_stood,
                   [&](const QString& text) { stood << text; });
  AudioAnalyzeData progress;
  progress.status = 1;
  progress.path = "/music/x.mp3";
  progress.done = 1;
  progress.total = 2;
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, progress);
  action(UI_database_error, "Library Orvato.db was damaged: moved aside");
  clock.advanceTo(4.0);
  error(DJERROR_CONTROLLER, 20, "MIDI input device not present", 1);
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, progress);
  action(UI_browser_error, "File /music/gone.mp3 does not exist. Please relocate.");
  error(DJERROR_NOTICE, 90, "Audio runs without real-time priority: refused");
  // The same again, standing or waiting, is not shown twice.
  action(UI_database_error, "Library Orvato.db was damaged: moved aside");
  action(UI_browser_error, "File /music/gone.mp3 does not exist. Please relocate.");
  EXPECT_EQ(zone->notices_waiting(), 2);
  const struct {
    double at;
    const char* reads;
  } steps[] = {
      {9.9, "Library Orvato.db was damaged: moved aside"},
      {10.0, "File /music/gone.mp3 does not exist. Please relocate."},
      {19.9, "File /music/gone.mp3 does not exist. Please relocate."},
      {20.0, "Audio runs without real-time priority: refused"},
      {29.9, "Audio runs without real-time priority: refused"},
      {30.0, "MIDI input device not present"},
      {39.9, "MIDI input device not present"},
      {40.0, "Ready..."},
  };
  for (const auto& step : steps) {
    clock.advanceTo(step.at);
    EXPECT_EQ(alert(), step.reads) << step.at;
    EXPECT_EQ(stood.size(), std::min(3, int(step.at / 10.0))) << step.at;
    if (QString(step.reads).startsWith("MIDI")) {
      EXPECT_FALSE(zone->notice_standing());
    } else if (step.at < 30.0) {
      zone->grab();
      EXPECT_EQ(background(), QColor(Qt::red)) << step.at;  // red, never blinking
    }
  }
  EXPECT_EQ(shown, QStringList({"Analyzing x.mp3 (1/2)...",
                                "Library Orvato.db was damaged: moved aside",
                                "File /music/gone.mp3 does not exist. Please relocate.",
                                "Audio runs without real-time priority: refused",
                                "MIDI input device not present", "Ready..."}));
  EXPECT_EQ(stood, QStringList({"Library Orvato.db was damaged: moved aside",
                                "File /music/gone.mp3 does not exist. Please relocate.",
                                "Audio runs without real-time priority: refused"}));
  // A notice without words is not one.
  action(UI_database_error, "  ");
  EXPECT_FALSE(zone->notice_standing());
}

// The line draws the alert of now, even one that came right after a paint
// (the drawn text is kept for a tenth of a second otherwise).
TEST_F(AlertTest, TheLineDrawsANewAlertAtOnce) {
  zone->grab();
  EXPECT_EQ(zone->format_text(zone->lines()[0].format), "READY...");
  action(UI_database_error, "Not imported from /music: a.mp3 (it is empty)");
  EXPECT_EQ(zone->format_text(zone->lines()[0].format),
            "NOT IMPORTED FROM /MUSIC: A.MP3 (IT IS EMPTY)");
}

// An empty file's import refusal is read before the analysis of the files
// that were imported takes the line.
TEST_F(AlertTest, AnImportRefusalIsNotReplacedByTheAnalysisProgress) {
  QStringList shown;
  QObject::connect(zone, &view::textzone_view::alert_shown,
                   [&](const QString& text) { shown << text; });
  const QString refusal = "Not imported from /music/extra: empty.mp3 (it is empty)";
  action(UI_database_error, refusal);
  AudioAnalyzeData progress;
  progress.status = 1;
  progress.total = 2;
  for (const char* path : {"/music/extra/a.mp3", "/music/extra/b.mp3"}) {
    progress.path = path;
    ++progress.done;
    hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, progress);
    EXPECT_EQ(alert(), refusal);
  }
  clock.advanceTo(9.9);
  EXPECT_EQ(alert(), refusal);
  clock.advanceTo(10.0);
  EXPECT_EQ(shown, QStringList({refusal, "Analyzing b.mp3 (2/2)..."}));
  EXPECT_FALSE(zone->autoFillBackground());
}

// The analysis's errors of a batch follow one another faster than they can
// be read; the library's one notice for the batch, sent when it ends,
// stands its whole time over the last error's end, the last file's result
// and the import's end, which would each bring back "Ready...".
TEST_F(AlertTest, TheAnalysisBatchNoticeOutlastsTheErrorsAndTheEndOfTheImport) {
  AudioAnalyzeData report;
  report.total = 3;
  for (const char* path : {"/music/a.mp3", "/music/b.mp3"}) {
    report.status = 3;
    report.path = path;
    report.error = UIDJError{4, QString("Error analyzing %1 ...").arg(path), 50, 0};
    ++report.done;
    hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, report);
  }
  EXPECT_EQ(alert(), "Error analyzing /music/b.mp3 ...");
  clock.advanceTo(5.0);
  const QString notice =
      "2 files could not be analysed: a.mp3 (cannot be opened); b.mp3 (cannot be opened)";
  action(UI_database_error, notice);
  report.status = 2;
  report.path = "/music/c.mp3";
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, report);
  hub.feedValue(AUDIO_SCAN_FILES_FINISHED, 0, QString());
  action(UI_loading_files, QString());
  for (double at : {10.0, 14.9}) {
    clock.advanceTo(at);
    EXPECT_EQ(alert(), notice) << at;
    EXPECT_TRUE(zone->notice_standing()) << at;
  }
  clock.advanceTo(15.0);
  EXPECT_EQ(alert(), "Ready...");
}

// A notice wider than the line starts at its first letter, even where the
// line scrolled another text, and stands until the marquee has shown its
// last letter and come back, however long that takes.
TEST_F(AlertTest, AWideNoticeIsShownFromItsFirstLetterToItsLastAndBack) {
  QString wide;
  for (int i = 0; wide.size() < 600; ++i) wide += QString("word%1 ").arg(i);
  error(DJERROR_FILE, 95, "x" + wide, 8);  // scrolls first
  zone->grab();
  ASSERT_TRUE(zone->scroll_connected());
  clock.advanceTo(3.0);
  zone->grab();
  ASSERT_GT(zone->scroll_offset(), 0);

  QStringList stood;
  double stoodAt = 0.0;
  QObject::connect(zone, &view::textzone_view::notice_stood, [&](const QString& text) {
    stood << text;
    stoodAt = clock.now();
  });
  action(UI_database_error, wide);
  const int over = QFontMetrics(zone->lines()[0].font).horizontalAdvance(wide.toUpper()) -
                   zone->width();
  ASSERT_GT(over, 0);
  const int ticks = view::textzone_view::marquee_period(over, view::textzone_view::kAlertMarqueeStep);
  const double end = 3.0 + ticks * view::textzone_view::kMarqueeTickMs / 1000.0;
  ASSERT_GT(end, 13.0);  // longer than a notice that fits
  zone->grab();
  EXPECT_EQ(zone->scroll_offset(), 0);
  int widest = 0;
  for (double t = 3.0; t < end - 0.1; t += 0.066) {
    clock.advanceTo(t);
    zone->grab();
    widest = qMax(widest, zone->scroll_offset());
    ASSERT_EQ(alert(), wide) << t;
  }
  EXPECT_EQ(widest, over);
  EXPECT_LE(zone->scroll_offset(), view::textzone_view::kAlertMarqueeStep * 2);
  clock.advanceTo(end + 0.2);
  EXPECT_EQ(alert(), "x" + wide);  // the line's own alert again
  // Read once shown whole, not at its ten seconds.
  EXPECT_EQ(stood, QStringList{wide});
  EXPECT_GT(stoodAt, end - 0.2);
}

// The recording clock goes on under a more important alert and comes
// back when it ends; its ticks never overwrite the alert.
TEST_F(AlertTest, TheRecordingClockGoesOnUnderAnAlarm) {
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/a.wav", 1});
  error(DJERROR_CONTROLLER, 20, "MIDI input device not present", 1);
  for (double t : {1.0, 2.0, 9.9}) {
    clock.advanceTo(t);
    EXPECT_EQ(alert(), "MIDI input device not present") << t;
  }
  clock.advanceTo(10.0);
  EXPECT_EQ(alert(), "Recording... 00:00:10");
  clock.advanceTo(12.0);
  EXPECT_EQ(alert(), "Recording... 00:00:12");

  // Started under the alarm, it shows once the alarm is gone.
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/a.wav", 0});
  error(DJERROR_CONTROLLER, 20, "MIDI input device not present", 1);
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/b.wav", 1});
  EXPECT_EQ(alert(), "MIDI input device not present");
  clock.advanceTo(22.0);
  EXPECT_EQ(alert(), "Recording... 00:00:10");
}

// A recording the disk ended: its reason, sent as a notice, stands its whole
// time before the recording's end takes the line. REC refused for a folder
// not valid: the error holds the line until a recording runs, whose clock
// then takes it at once, at each of three recordings.
TEST_F(AlertTest, ARecordingsEndIsReadAndAStaleRecordingErrorGoes) {
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/a.wav", 1});
  clock.advanceTo(5.0);
  const QString reason =
      "Recording Error: cannot write \"a.wav\": No space left on device. Recording stopped; the "
      "file keeps what was written before.";
  const QString ended = "Recording ended: saved as \"a.wav\".";
  error(DJERROR_NOTICE, 90, reason, 7);
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/a.wav", 0});
  error(DJERROR_NOTICE, 90, ended, 8);
  const struct {
    double at;
    QString reads;
  } steps[] = {{5.0, reason}, {14.9, reason}, {15.0, ended}, {24.9, ended},
               {25.0, "Stopped Recording 00:00:05"}};
  for (const auto& step : steps) {
    clock.advanceTo(step.at);
    EXPECT_EQ(alert(), step.reads) << step.at;
  }

  const QString refused = "Recording Error: destination folder not valid!";
  error(DJERROR_RECORDING, 92, refused, 7);
  clock.advanceTo(60.0);
  EXPECT_EQ(alert(), refused);
  for (int take = 0; take < 3; ++take) {
    SCOPED_TRACE(take);
    const double start = 60.0 + take * 10.0;
    hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/b.wav", 1});
    EXPECT_EQ(alert(), "Recording... 00:00:00");
    clock.advanceTo(start + 3.0);
    EXPECT_EQ(alert(), "Recording... 00:00:03");
    hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/b.wav", 0});
    clock.advanceTo(start + 10.0);
  }
  zone->grab();
  EXPECT_FALSE(zone->autoFillBackground());
}

// A device alert below priority 4 blinks black and red until cleared; at 4
// it stays red. The device coming back clears it.
TEST_F(AlertTest, DeviceAlertsBlinkOrStayRed) {
  error(0, 3, "no sound card", 1);
  EXPECT_EQ(background(), QColor(Qt::red));
  clock.advanceTo(0.7);
  EXPECT_EQ(background(), QColor(Qt::black));
  clock.advanceTo(1.4);
  EXPECT_EQ(background(), QColor(Qt::red));
  error(0, 0, "", 9);
  EXPECT_EQ(alert(), "Ready...");
  EXPECT_FALSE(zone->autoFillBackground());

  error(0, 4, "no sound card", 1);
  clock.advanceTo(2.1);
  clock.advanceTo(2.8);
  EXPECT_EQ(background(), QColor(Qt::red));
  EXPECT_EQ(alert(), "no sound card");
}

// The recording line reads the time since the recorder started, however
// the ticks come; its stopped line stays until another alert.
TEST_F(AlertTest, RecordingLine) {
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/a.wav", 1});
  EXPECT_EQ(alert(), "Recording... 00:00:00");
  clock.advanceTo(3.0);
  EXPECT_EQ(alert(), "Recording... 00:00:03");
  zone->repaintAndIncrementRecordingTimer();  // ticks that come in a bunch
  zone->repaintAndIncrementRecordingTimer();
  EXPECT_EQ(alert(), "Recording... 00:00:03");
  hub.feedValue(AUDIO_RECORDER_STATE, 0, AudioRecord{"/rec/a.wav", 0});
  EXPECT_EQ(alert(), "Stopped Recording 00:00:03");
  clock.advanceTo(30.0);
  EXPECT_EQ(alert(), "Stopped Recording 00:00:03");
  error(5, 50, "next");
  EXPECT_EQ(alert(), "next");
}

TEST_F(AlertTest, LibraryProgress) {
  AudioAnalyzeData progress;
  progress.status = 1;
  progress.path = "/music/x.mp3";
  progress.done = 2;
  progress.total = 5;
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, progress);
  EXPECT_EQ(alert(), "Analyzing x.mp3 (2/5)...");

  for (const QVariant& count : {QVariant(QStringLiteral("12")), QVariant(12)}) {
    zone->alert_time_timedout();
    hub.feed(AUDIO_UPDATE_TRACK_INDEXES, 0, count);
    EXPECT_EQ(alert(), "Scanning for audio files, please wait... 12 files found");
    hub.feed(AUDIO_TAGS_TO_READ, 0, count);
    EXPECT_EQ(alert(), "Reading Tags...12 remaining.");
    hub.feed(AUDIO_SCAN_FILES_FINISHED, 0, QString());
    EXPECT_EQ(alert(), "Ready...");
  }
  hub.feed(AUDIO_TAGS_TO_READ, 0, QStringLiteral("7"));
  hub.feed(AUDIO_TAGS_TO_READ, 0, QStringLiteral("many"));
  EXPECT_EQ(alert(), "Ready...");
  // Not over a more important alert.
  error(5, 50, "important");
  hub.feed(AUDIO_UPDATE_TRACK_INDEXES, 0, 3);
  EXPECT_EQ(alert(), "important");
}

TEST_F(AlertTest, AnalysisResultUpdatesTheDecksTempoField) {
  auto* bpm = new view::textzone_bpm_editable_deck1(&hub);
  AudioMediaInfo media;
  media.path = "/music/x.mp3";
  hub.feedValue(AUDIO_MEDIA_INFO, 1, media);
  AudioAnalyzeData result;
  result.status = 2;
  result.path = "/music/other.mp3";
  result.bpm = 126.5f;
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, result);
  auto* entry = bpm->findChild<QLineEdit*>();
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->text().contains("126.5"));
  result.path = media.path;
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 2, result);  // another deck's
  EXPECT_FALSE(entry->text().contains("126.5"));
  hub.feedValue(AUDIO_ANALYSIS_PROGRESS, 1, result);
  EXPECT_TRUE(entry->text().contains("126.5")) << entry->text().toStdString();
}

// A refused load on deck 2 ends when deck 2 stops, not deck 1.
TEST_F(AlertTest, ADecksAlertEndsWithThatDeck) {
  error(8, 95, "Unsupported file format.", 8, 2);
  hub.feed(AUDIO_PAUSED, 1, 0);
  EXPECT_EQ(alert(), "Unsupported file format.");
  hub.feed(AUDIO_STOPPED_AT_START, 2, 0);
  EXPECT_EQ(alert(), "Ready...");
}

TEST_F(AlertTest, LoadingFilesWaitsForMoreImportantAlerts) {
  error(5, 50, "important");
  action(UI_loading_files, "Loading 3 files");
  EXPECT_EQ(alert(), "important");
  action(UI_loading_files, "");
  EXPECT_EQ(alert(), "Ready...");
  action(UI_loading_files, "Loading 3 files");
  EXPECT_EQ(alert(), "Loading 3 files");
  // A very long message is kept whole.
  const QString longText(100000, QLatin1Char('x'));
  error(5, 10, longText);
  EXPECT_EQ(alert().size(), 100000);
}

}  // namespace
