#include "skin/model/viewhub.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace dj;
using dj::view::view_hub;

// The least relay: state and errors go on to the views, actions on to the
// engine, and the zoom also to the views.
TEST(ViewHub, RelaysStateErrorsAndActions) {
  view_hub hub;
  QSignalSpy actions(&hub, &view_hub::send_ui_action);
  QSignalSpy privates(&hub, &view_hub::send_private_ui_action);
  QSignalSpy states(&hub, &view_hub::send_audio_property_changed);
  QSignalSpy errors(&hub, &view_hub::send_error);

  hub.receive_action(UI_nothing, 1, control_value());
  EXPECT_EQ(actions.count(), 0);
  hub.receive_action(UI_play_pause, 1, control_value());
  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actions[0][0].value<UIActionEnum>(), UI_play_pause);
  EXPECT_EQ(privates.count(), 0);
  control_value zoom = parse_control_value("+500");
  hub.receive_action(UI_zoom, 2, zoom);
  EXPECT_EQ(actions.count(), 2);
  ASSERT_EQ(privates.count(), 1);
  EXPECT_EQ(privates[0][1].toInt(), 2);
  EXPECT_EQ(privates[0][2].value<control_value>().kind, CV_increment);

  hub.received_audio_property_changed(AUDIO_ZOOM, 1, QVariant::fromValue(zoom));
  ASSERT_EQ(states.count(), 1);
  ASSERT_EQ(privates.count(), 2);
  EXPECT_EQ(privates[1][0].value<UIActionEnum>(), UI_zoom);
  EXPECT_EQ(privates[1][1].toInt(), 1);
  // A zoom state without a control value reaches the views only as state.
  hub.received_audio_property_changed(AUDIO_ZOOM, 1, QVariant(3));
  EXPECT_EQ(states.count(), 2);
  EXPECT_EQ(privates.count(), 2);

  hub.received_error(DJErrorEnum(8), 1, QVariant(QStringLiteral("text")));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors[0][2].toString(), "text");
}
