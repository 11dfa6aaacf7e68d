#include "skin/controls/dropzoneview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "app/appsettings.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/buttonview.h"
#include "tests/support/skintest.h"
#include "tests/support/testenv.h"

using namespace dj;
using dj::view::dropzone_view;

namespace {

std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(list);
  return data;
}

std::unique_ptr<QMimeData> text(const QString& value) {
  auto data = std::make_unique<QMimeData>();
  data->setText(value);
  return data;
}

class DropZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    panel = new QWidget(&hub);
    hub.setCentralWidget(panel);
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    file = dir.filePath("track.mp3");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("ID3");
  }
  void TearDown() override {
    app_settings::update([](published_settings& s) { s.learn_mode = false; });
  }

  dropzone_view* zone(const QString& definition) {
    auto* z = new dropzone_view(panel, definition);
    z->setGeometry(10, 10, 200, 100);
    z->show();
    return z;
  }

  // Delivers a drag where Qt would: the enter goes to the widget under the
  // point that accepts drops, or its nearest ancestor that does; the drop
  // follows only when the enter was accepted, to the widget that took it.
  // False when no widget was there to take the enter; accepted tells whether
  // the last event sent was accepted.
  bool deliver(QEvent::Type type, const QPoint& inPanel, const QMimeData& data,
               bool* accepted = nullptr) {
    QWidget* target = panel->childAt(inPanel);
    if (!target) target = panel;
    while (target && !target->isWindow() && !target->acceptDrops()) target = target->parentWidget();
    if (!target || !target->acceptDrops()) return false;
    const QPoint at = target->mapFrom(panel, inPanel);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    bool taken = enter.isAccepted();
    if (type == QEvent::Drop && taken) {
      QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
      event.setAccepted(false);
      QApplication::sendEvent(target, &event);
      taken = event.isAccepted();
    }
    if (accepted) *accepted = taken;
    return true;
  }

  QList<test::SentAction> drop(const QMimeData& data, const QPoint& inPanel = {60, 60}) {
    hub.actions.clear();
    deliver(QEvent::Drop, inPanel, data);
    return hub.actions;
  }

  test::TestEngine engine;
  test::TestHub hub;
  QWidget* panel = nullptr;
  QTemporaryDir dir;
  QString file;
};

// Only the first of several files is loaded, with the path as the payload
// on a pad and a sequencer row and none on a deck.
TEST_F(DropZoneTest, AFileLoadsIntoTheZonesTarget) {
  const struct {
    const char* definition;
    UIActionEnum action;
    int channel;
    bool payload;
  } rows[] = {{"1003;0", UI_sample_load, 1003, true},
              {"1;20", UI_load, 1, false},
              {"20002;0", UI_arranger_sample_load, 20002, true}};
  const QString other = dir.filePath("other.mp3");
  QFile(file).copy(other);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.definition);
    std::unique_ptr<dropzone_view> z(zone(row.definition));
    const auto data =
        urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(other), QUrl::fromLocalFile(other)});
    const QList<test::SentAction> sent = drop(*data);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].action, row.action);
    EXPECT_EQ(sent[0].channel, row.channel);
    EXPECT_EQ(sent[0].value.kind, CV_string);
    EXPECT_EQ(sent[0].value.text, file);
    EXPECT_EQ(sent[0].value.payload.isValid(), row.payload);
    if (row.payload) {
      EXPECT_EQ(sent[0].value.payload.toString(), file);
    }
  }
}

TEST_F(DropZoneTest, OfTenThousandUrlsOnlyTheFirstIsTaken) {
  std::unique_ptr<dropzone_view> z(zone("1001;0"));
  QList<QUrl> list{QUrl::fromLocalFile(file)};
  for (int i = 1; i < 10000; ++i) list << QUrl::fromLocalFile(dir.filePath(QString::number(i)));
  const QList<test::SentAction> sent = drop(*urls(list));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].value.text, file);
}

// Anything but a readable regular file is reported, not loaded: a missing
// file, a folder, a pipe (which would block a reader) and another host's URL.
TEST_F(DropZoneTest, OnlyARegularFileIsLoaded) {
  const QString fifo = dir.filePath("pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir.filePath("folder");
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    QUrl url;
    QString shown;
  } rows[] = {{QUrl::fromLocalFile(dir.filePath("missing.mp3")), dir.filePath("missing.mp3")},
              {QUrl::fromLocalFile(folder), folder},
              {QUrl::fromLocalFile(fifo), fifo},
              {QUrl("http://example.com/a.mp3"), "http://example.com/a.mp3"}};
  std::unique_ptr<dropzone_view> z(zone("1;20"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown.toStdString());
    const QList<test::SentAction> sent = drop(*urls({row.url}));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].action, UI_browser_error);
    EXPECT_EQ(sent[0].channel, 1);
    EXPECT_EQ(sent[0].value.kind, CV_auto);
    EXPECT_EQ(sent[0].value.text,
              QString("File %1 does not exist. Please relocate.").arg(row.shown));
  }
}

// A deck number dropped on a pad asks for a copy from that deck; any other
// text, or a deck number on a deck zone, is taken and sends nothing.
TEST_F(DropZoneTest, ADeckNumberOnAPadCopiesFromThatDeck) {
  std::unique_ptr<dropzone_view> pad(zone("1003;0"));
  const QList<test::SentAction> sent = drop(*text("2"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].action, UI_drag2sample);
  EXPECT_EQ(sent[0].channel, 2);
  EXPECT_EQ(sent[0].value.kind, CV_auto);
  EXPECT_EQ(sent[0].value.value, 1003);
  for (const char* other : {"999", "0", "3", "-1", "abc", "2.5", ""}) {
    EXPECT_TRUE(drop(*text(other)).isEmpty()) << other;
  }
  pad.reset();
  std::unique_ptr<dropzone_view> deck(zone("1;20"));
  bool accepted = false;
  ASSERT_TRUE(deliver(QEvent::Drop, {60, 60}, *text("2"), &accepted));
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(drop(*text("2")).isEmpty());
}

TEST_F(DropZoneTest, APlayingDeckRefusesUntilItStops) {
  std::unique_ptr<dropzone_view> z(zone("1;20"));
  QSignalSpy errors(&hub, &view::view_hub::send_error);
  const auto data = urls({QUrl::fromLocalFile(file)});
  hub.feed(AUDIO_PLAYING, 2, true);  // the other deck
  EXPECT_EQ(drop(*data).size(), 1);
  hub.feed(AUDIO_PLAYING, 1, true);
  bool accepted = true;
  hub.actions.clear();
  deliver(QEvent::Drop, {60, 60}, *data, &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(hub.actions.isEmpty());
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors[0][0].value<DJErrorEnum>(), DJErrorEnum(8));
  EXPECT_EQ(errors[0][1].toInt(), 1);
  const UIDJError error = errors[0][2].value<UIDJError>();
  EXPECT_EQ(error.code, 8);
  EXPECT_EQ(error.message, "Playing Deck 1, Stop deck to load a new Track!");
  EXPECT_EQ(error.priority, 95);
  EXPECT_EQ(error.deck, 1);
  hub.feed(AUDIO_PAUSED, 1, 0);
  EXPECT_EQ(drop(*data).size(), 1);
}

// Drags over widgets drawn on the zone reach it, except over an effect
// toggle; a hidden zone lets drags pass; a gone zone no longer filters.
TEST_F(DropZoneTest, DragsOverWidgetsOnTheZone) {
  auto* play = new view::button_view(panel, "buttons/2d_track_play;1;play_pause;0;;;;;;;;");
  play->move(20, 20);
  auto* effect =
      new view::button_view(panel, "buttons/2d_effects_toggle_btn;1;toggle_effect;1;;;;;;;;");
  effect->move(150, 20);
  std::unique_ptr<dropzone_view> z(zone("1;20"));
  play->show();
  effect->show();
  EXPECT_TRUE(play->acceptDrops());
  EXPECT_FALSE(effect->acceptDrops());
  const auto data = urls({QUrl::fromLocalFile(file)});
  const QPoint onPlay = play->geometry().center();
  const QPoint onEffect = effect->geometry().center();

  bool accepted = false;
  ASSERT_TRUE(deliver(QEvent::DragEnter, onPlay, *data, &accepted));
  EXPECT_TRUE(accepted);
  const QList<test::SentAction> sent = drop(*data, onPlay);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].action, UI_load);
  EXPECT_FALSE(deliver(QEvent::DragEnter, onEffect, *data));
  EXPECT_TRUE(drop(*data, onEffect).isEmpty());

  // Learn mode does not divert a drop.
  app_settings::update([](published_settings& s) { s.learn_mode = true; });
  QSignalSpy learned(&app_settings::instance(), &app_settings::control_learned);
  EXPECT_EQ(drop(*data, onPlay).size(), 1);
  EXPECT_EQ(learned.count(), 0);
  app_settings::update([](published_settings& s) { s.learn_mode = false; });

  z->hide();
  accepted = true;
  ASSERT_TRUE(deliver(QEvent::DragEnter, onPlay, *data, &accepted));
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(drop(*data, onPlay).isEmpty());
  z->show();
  z.reset();
  EXPECT_TRUE(drop(*data, onPlay).isEmpty());
}

// A drag of something that is neither files nor text is refused.
TEST_F(DropZoneTest, OtherDataIsRefused) {
  std::unique_ptr<dropzone_view> z(zone("1;20"));
  QMimeData data;
  data.setData("application/x-other", "x");
  bool accepted = true;
  ASSERT_TRUE(deliver(QEvent::DragEnter, {60, 60}, data, &accepted));
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(drop(data).isEmpty());
}

}  // namespace
