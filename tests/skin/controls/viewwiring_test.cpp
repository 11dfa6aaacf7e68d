#include "skin/controls/viewwiring.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "mainwindow/resizableskinview.h"
#include "probeview.h"
#include "tests/support/skintest.h"

using namespace dj;
using dj::view::probe_view;
using dj::view::ViewKind;

namespace {

class ViewWiringTest : public ::testing::Test {
 protected:
  test::TestEngine engine;  // made before any view, as the program does
};

// A press, a relayed state value and an engine position, through whichever
// hub the probe found.
void expectWired(view::view_hub* hub, probe_view& probe, test::TestEngine& engine) {
  ASSERT_EQ(probe.hub, hub);
  QSignalSpy sent(hub, &view::view_hub::send_ui_action);
  QTest::mousePress(&probe, Qt::LeftButton);
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0][0].value<UIActionEnum>(), UI_play_pause);
  EXPECT_EQ(sent[0][1].toInt(), 1);

  hub->received_audio_property_changed(AUDIOEnum(11), 1, QVariant(true));
  EXPECT_EQ(probe.states, 1);  // re-emitted directly
  EXPECT_EQ(probe.lastState, QVariant(true));

  engine.sendPosition(AUDIOEnum(0), 1, QVariant(12.5));
  EXPECT_EQ(probe.positions, 0);  // queued, even from the probe's thread
  QTRY_COMPARE(probe.positions, 1);
  EXPECT_EQ(probe.lastPosition, QVariant(12.5));
}

TEST_F(ViewWiringTest, AProbeUnderTheTestHubSendsAndReceives) {
  test::TestHub hub;
  auto* probe = new probe_view(&hub, "1;play_pause;0", ViewKind::SongPos);
  expectWired(&hub, *probe, engine);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_play_pause);

  emit app_settings::instance().settings_changed(Settings_Skin);
  EXPECT_EQ(probe->settings, 1);
  // A song position takes no errors, private actions or meters.
  hub.received_error(DJErrorEnum(8), 1, QVariant());
  hub.receive_action(UI_zoom, 1, control_value());
  engine.sendVisuals(AUDIOEnum(0), 0, QVariant());
  QCoreApplication::processEvents();
  EXPECT_EQ(probe->errors + probe->privates + probe->visuals, 0);
}

TEST_F(ViewWiringTest, AProbeUnderTheMainWindowSendsAndReceives) {
  view::resizable_skin_view window;
  auto* panel = new QWidget(&window);
  window.setCentralWidget(panel);
  auto* probe = new probe_view(panel, "1;play_pause;0", ViewKind::SongPos);
  expectWired(&window, *probe, engine);
}

// Each kind makes its own rows: a button hears private actions and sends
// errors, a text zone hears errors and the forwarded actions.
TEST_F(ViewWiringTest, RowsFollowTheViewKind) {
  test::TestHub hub;
  auto* button = new probe_view(&hub, "1;play_pause;0", ViewKind::Button);
  auto* zone = new probe_view(&hub, "1;;", ViewKind::TextZone);
  QSignalSpy errorsOut(&hub, &view::view_hub::send_error);

  hub.receive_action(UI_zoom, 1, control_value());
  EXPECT_EQ(button->privates, 1);
  EXPECT_EQ(zone->privates, 0);
  EXPECT_EQ(zone->uiActions, 1);
  EXPECT_EQ(button->uiActions, 0);

  emit button->send_error(DJErrorEnum(8), 1, QVariant(QStringLiteral("playing")));
  EXPECT_EQ(errorsOut.count(), 1);  // through the hub's received_error
  EXPECT_EQ(zone->errors, 1);
  EXPECT_EQ(button->errors, 0);

  engine.sendPosition(AUDIOEnum(0), 1, QVariant(1.0));
  QCoreApplication::processEvents();
  EXPECT_EQ(button->positions + zone->positions, 0);
  // The text zone asks for positions only when its text needs them.
  view::ViewWiring::connect_positions(zone);
  engine.sendPosition(AUDIOEnum(0), 1, QVariant(2.0));
  QTRY_COMPARE(zone->positions, 1);
}

TEST_F(ViewWiringTest, OutsideTheTreeOrUnderAnotherClassNothingConnects) {
  QWidget impostor;
  impostor.setObjectName("resizable_skin");
  auto* underImpostor = new probe_view(&impostor, "1;play_pause;0", ViewKind::SongPos);
  probe_view alone(nullptr, "1;play_pause;0", ViewKind::SongPos);
  for (probe_view* probe : {underImpostor, &alone}) {
    EXPECT_EQ(probe->hub, nullptr);
    QSignalSpy actions(probe, &probe_view::do_action);
    QTest::mousePress(probe, Qt::LeftButton);  // emits into nothing
    EXPECT_EQ(actions.count(), 1);
  }
  emit app_settings::instance().settings_changed(Settings_Skin);
  engine.sendPosition(AUDIOEnum(0), 1, QVariant(1.0));
  QCoreApplication::processEvents();
  EXPECT_EQ(underImpostor->settings + underImpostor->positions, 0);
  EXPECT_EQ(alone.settings + alone.positions, 0);
}

// Touch views stay alien widgets: X11 paints overlapping skin widgets
// wrongly once they become native child windows.
TEST_F(ViewWiringTest, TheWindowAndItsViewsMakeNoNativeChildWindows) {
  view::resizable_skin_view window;
  auto* panel = new QWidget(&window);
  window.setCentralWidget(panel);
  QList<probe_view*> probes;
  for (int i = 0; i < 20; ++i) probes << new probe_view(panel, "1;play_pause;0;;10;10");
  window.show();
  for (probe_view* probe : probes) {
    EXPECT_TRUE(probe->testAttribute(Qt::WA_AcceptTouchEvents));
    EXPECT_FALSE(probe->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(probe->internalWinId(), 0u);
  }
  EXPECT_FALSE(panel->testAttribute(Qt::WA_NativeWindow));
}

}  // namespace
