/*
 * Checks the settings record that the whole process shares through app_settings. Readers take a
 * snapshot with published(), writers change the record through update() and then emit
 * settings_changed themselves, and receivers on other threads get the signals through their own
 * event loop. The writer case leaves its changes in place, so the start values hold only while no
 * writer has run in the same process. The last case checks the type names that queued and
 * text-based connections rely on.
 */
#include "app/appsettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

using dj::app_settings;

TEST(AppSettings, StartValues) {
  const auto s = app_settings::published();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->output_samplerate, 44100);
  EXPECT_FALSE(s->deck_colors[0].isValid());
  EXPECT_FALSE(s->deck_colors[1].isValid());
  // Smooth animation is off until the user switches it on; the analysis
  // starts without dynamic tempo estimation at every start.
  EXPECT_FALSE(s->smooth_animation);
  EXPECT_EQ(s->target_fps, 0.0f);
  EXPECT_FALSE(s->dynamic_tempo_estimation);
  // Four flags share one expectation, so a failure here does not tell which of them was on.
  EXPECT_FALSE(s->learn_mode || s->touch_used || s->analysis_option || s->output_flag);
  EXPECT_TRUE(s->general_options.eqKillEnabled);
  EXPECT_TRUE(s->general_options.eqEnabled);
  EXPECT_TRUE(s->general_options.limiterEnabled);
  EXPECT_FALSE(s->general_options.highPerformance.isValid());
  EXPECT_EQ(s->mixer_options.eqType, 0);
  EXPECT_FALSE(s->mixer_options.autoGain);
  EXPECT_TRUE(s->mixer_options.curveA.isEmpty());
}

TEST(AppSettings, WritersPublishANewSnapshotAndAnnounceTheCategory) {
  QSignalSpy spy(&app_settings::instance(), &app_settings::settings_changed);
  // Taken before the writes and held to the end: the pointer keeps the old record alive while
  // update() publishes new ones.
  const auto before = app_settings::published();

  // The mixer page switching the EQ off.
  app_settings::update([](dj::published_settings& s) { s.mixer_options.eqType = 3; });
  // The signal follows the update, so a receiver that calls published() in its slot finds the new
  // value.
  emit app_settings::instance().settings_changed(Settings_Mixer);
  app_settings::update([](dj::published_settings& s) { s.smooth_animation = true; });
  emit app_settings::instance().settings_changed(Settings_General);

  // Two updates and two emits give two signals, so update() sends none itself. The assertion is
  // fatal because the next lines index both entries.
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy[0][0].value<SettingsCategory_enum>(), Settings_Mixer);
  EXPECT_EQ(spy[1][0].value<SettingsCategory_enum>(), Settings_General);
  const auto after = app_settings::published();
  EXPECT_EQ(after->mixer_options.eqType, 3);
  EXPECT_TRUE(after->smooth_animation);
  // A reader holding the old snapshot keeps consistent old values.
  EXPECT_EQ(before->mixer_options.eqType, 0);
  EXPECT_FALSE(before->smooth_animation);
}

TEST(AppSettings, SignalsReachOtherThreadsQueued) {
  QThread worker;
  worker.start();
  QObject receiver;
  // The connections below are automatic, so the receiver's thread decides where the lambdas run:
  // here in the worker's event loop.
  receiver.moveToThread(&worker);

  std::atomic<QThread*> ranOn{nullptr};
  std::atomic<int> category{-1};
  // Not atomic: it is written before learned is set and read only after learned was seen true,
  // which orders the two accesses.
  dj::control_value seen;
  std::atomic<bool> learned{false};
  QObject::connect(&app_settings::instance(), &app_settings::settings_changed, &receiver,
                   [&](SettingsCategory_enum c) {
                     category = c;
                     ranOn = QThread::currentThread();
                   });
  QObject::connect(&app_settings::instance(), &app_settings::control_learned, &receiver,
                   [&](dj::UIActionEnum action, int channel, const dj::control_value& value) {
                     if (action == dj::UI_play_pause && channel == 2) seen = value;
                     learned = true;
                   });

  // Both signals queue for the same receiver and arrive in the order sent, so once learned is set,
  // category has been stored too.
  emit app_settings::instance().settings_changed(Settings_EqKill);
  emit app_settings::instance().control_learned(dj::UI_play_pause, 2,
                                                dj::parse_control_value("+3 temporary"));
  // Polls in steps of 5 ms, for 5 seconds at the most.
  for (int waited = 0; !learned.load() && waited < 5000; waited += 5) QThread::msleep(5);
  ASSERT_TRUE(learned.load());
  EXPECT_EQ(category.load(), Settings_EqKill);
  EXPECT_EQ(ranOn.load(), &worker);
  EXPECT_EQ(seen.kind, dj::CV_increment);
  EXPECT_TRUE(seen.temporary);

  // The lambdas hold references to locals, so the connections go first and the worker has ended
  // before those locals are destroyed.
  QObject::disconnect(&app_settings::instance(), nullptr, &receiver, nullptr);
  worker.quit();
  worker.wait();
}

TEST(AppSettings, VocabularyTypesAreRegisteredUnderBothNames) {
  dj::register_core_metatypes();
  struct Case {
    const char* name;
    QMetaType type;
  } cases[] = {
      {"UIActionEnum", QMetaType::fromType<dj::UIActionEnum>()},
      {"dj::UIActionEnum", QMetaType::fromType<dj::UIActionEnum>()},
      {"control_value", QMetaType::fromType<dj::control_value>()},
      {"dj::control_value", QMetaType::fromType<dj::control_value>()},
      {"SettingsCategory_enum", QMetaType::fromType<SettingsCategory_enum>()},
      {"cfg_mixer", QMetaType::fromType<cfg_mixer>()},
  };
  // An unregistered name yields an invalid QMetaType, which equals none of the expected types.
  for (const Case& c : cases) EXPECT_EQ(QMetaType::fromName(c.name), c.type) << c.name;

  // Connections by signature text use the short names.
  const QMetaObject& meta = app_settings::staticMetaObject;
  // indexOfSignal compares text and returns -1 when nothing fits, so the spelling counts, such as
  // qint32 in the next signature.
  EXPECT_GE(meta.indexOfSignal("control_learned(UIActionEnum,int,control_value)"), 0);
  EXPECT_GE(meta.indexOfSignal("midi_control_learned(console_id,qint32)"), 0);
  EXPECT_GE(meta.indexOfSignal("settings_changed(SettingsCategory_enum)"), 0);
}
