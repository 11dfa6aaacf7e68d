// The built-in skin's faders and knobs, checked against their rows.

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QTest>
#include <memory>

#include "audio/records/deckrecords.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/sliders.h"
#include "tests/support/fakepointer.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// Cuts the ten characters of "dj::view::" by length alone, giving the form of name used in kOrder
// and in the tables below.
QString shortName(const view::catalogue_entry& entry) {
  return QString::fromLatin1(entry.name).mid(int(qstrlen("dj::view::")));
}

// The declaration order the layout forms and the skin description know.
const char* const kOrder[] = {
    "main_volume_slider",
    "deck1_volume_fader",
    "deck2_volume_fader",
    "crossfader_slider",
    "deck1_gain_slider",
    "deck2_gain_slider",
    "deck1_key_slider",
    "deck2_key_slider",
    "deck1_filter_slider",
    "deck2_filter_slider",
    "deck1_high_slider",
    "deck1_mid_slider",
    "deck1_low_slider",
    "deck2_high_slider",
    "deck2_mid_slider",
    "deck2_low_slider",
    "microphone_slider",
    "headphones_slider",
    "bass_slider",
    "cue_mix_slider",
    "gain_slider",
    "deck1_pitch_slider",
    "deck2_pitch_slider",
    "deck1_sample1_volume",
    "deck1_sample2_volume",
    "deck1_sample3_volume",
    "deck1_sample4_volume",
    "deck2_sample1_volume",
    "deck2_sample2_volume",
    "deck2_sample3_volume",
    "deck2_sample4_volume",
    "deck1_arranger_volume",
    "deck2_arranger_volume",
    "deck1_effect1_slider",
    "deck1_effect2_slider",
    "deck1_effect3_slider",
    "deck2_effect1_slider",
    "deck2_effect2_slider",
    "deck2_effect3_slider",
    "deck1_effect1_double_slider",
    "deck1_effect2_double_slider",
    "deck1_effect3_double_slider",
    "deck1_wetness_double_slider",
    "deck2_effect1_double_slider",
    "deck2_effect2_double_slider",
    "deck2_effect3_double_slider",
    "deck2_wetness_double_slider",
    "deck1_efect_parameter",
    "deck2_efect_parameter",
    "deck1_macro_effect",
    "deck2_macro_effect",
};

// One row for each shape of definition. A knob has its frame count, 29, in the second field, where
// a fader or range slider names its thumb picture. The channel holds more than the deck for pads
// and arrangers: 2003 is pad 3 of deck 2.
const QMap<QString, QString> kSliderLiteralRows = {
    {"main_volume_slider",
     "master_pot/2d_master_potentiometer;29;400;up;master_volume;default;0;0;round;;;reset;"},
    {"deck1_volume_fader",
     "sliders/2d_level_slider;sliders/2d_level_slider_thumb;10;up;level;1;0;0;vertical;;0 "
     "temporary;reset;"},
    {"deck2_sample3_volume",
     "effect_pot/2d_effects_potentiometer_left;29;400;up;sample_volume;2003;0;0;round;;;reset;"},
    {"deck1_effect2_slider",
     "effect_pot/2d_effects_potentiometer_left;29;400;up;set_effect_param1;1;2;0;round;;;reset:2;"},
    {"deck2_wetness_double_slider",
     "sliders/2d_effects_potentiometer_line;sliders/2d_effects_potentiometer_circle;400;up;set_"
     "wetness_lmits;2;1;0;horizontal_double;;0 temporary;reset;"},
    {"deck2_pitch_slider",
     "sliders/2d_track_pitch_slider;sliders/2d_track_pitch_slider_thumb;400;down;pitch;2;0;0;"
     "vertical;;0 temporary;reset;"},
    {"deck2_arranger_volume",
     "effect_pot/2d_effects_potentiometer_left;29;400;up;arranger_volume;20000;0;0;round;;;reset;"},
    {"deck2_low_slider",
     "eq_pot/2d_equalizer_potentiometer_center;29;400;up;bass;2;0;0;round;;;reset;"},
};

}  // namespace

TEST(SliderCatalogue, FamilyMatchesItsRows) {
  test::TestEngine engine;
  test::FakePointer pointer;
  const QList<const view::catalogue_entry*> entries = view::catalogue_family("skin_sliders");
  ASSERT_EQ(entries.size(), 51);
  QStringList names;
  for (const view::catalogue_entry* entry : entries) names << shortName(*entry);
  QStringList expected;
  for (const char* name : kOrder) expected << name;
  // Compares the lists in sequence, so a slider that is present but declared in another place
  // fails too.
  EXPECT_EQ(names, expected);
  // Catches a name repeated in both the catalogue and kOrder, which the comparison above would
  // accept.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 51);
  for (const view::catalogue_entry* entry : entries) {
    // Thirteen fields, the last one empty.
    const QStringList fields = QString::fromLatin1(entry->definition).split(';');
    // Each row ends in a semicolon, so its twelve values split into thirteen fields.
    EXPECT_EQ(fields.size(), 13) << entry->name;
    EXPECT_TRUE(fields.last().isEmpty()) << entry->name;
  }
  expectFamilyMatches("skin_sliders");
}

TEST(SliderCatalogue, LiteralRows) {
  for (auto it = kSliderLiteralRows.cbegin(); it != kSliderLiteralRows.cend(); ++it) {
    const view::catalogue_entry* entry = view::find_catalogue_entry(it.key());
    // Stops before the definition is read through a null entry.
    ASSERT_NE(entry, nullptr) << it.key().toStdString();
    EXPECT_EQ(QString::fromLatin1(entry->definition), it.value()) << it.key().toStdString();
  }
  // Not a plain twin of the deck-2 row: the field after the channel is 0 here and 1 there, besides
  // the channel itself.
  EXPECT_STREQ(view::find_catalogue_entry("deck1_wetness_double_slider")->definition,
               "sliders/2d_effects_potentiometer_line;sliders/2d_effects_potentiometer_circle;400;"
               "up;set_wetness_lmits;1;0;0;horizontal_double;;0 temporary;reset;");
}

// What the rows give: sizes, frame strips, payloads and the effect knob's
// reset.
TEST(SliderCatalogue, ElementsAsBuilt) {
  test::TestEngine engine;
  test::FakePointer pointer;
  test::TestHub hub;
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));

  // Frames are 0 for the sliders drawn as a track and a thumb, which have no strip of pictures.
  const struct {
    const char* name;
    QSize size;
    int frames;
  } sizes[] = {
      {"main_volume_slider", {74, 67}, 29}, {"deck1_gain_slider", {40, 36}, 29},
      {"headphones_slider", {40, 36}, 29},  {"gain_slider", {50, 46}, 29},
      {"deck1_volume_fader", {24, 84}, 0},  {"deck2_pitch_slider", {24, 108}, 0},
      {"crossfader_slider", {133, 43}, 0},  {"deck1_effect1_double_slider", {36, 8}, 0},
  };
  for (const auto& row : sizes) {
    // Destroyed at the end of each round, before the hub, so the hub never deletes it a second
    // time.
    std::unique_ptr<QWidget> widget(view::find_catalogue_entry(row.name)->create(&hub));
    // The cast is not checked at run time, so a name added to the table must belong to a
    // slider_view.
    auto* slider = static_cast<view::slider_view*>(widget.get());
    EXPECT_EQ(slider->size(), row.size) << row.name;
    EXPECT_EQ(slider->minimumSize(), row.size) << row.name;
    EXPECT_EQ(slider->frame_count(), row.frames) << row.name;
  }

  // This and the sliders below are local variables with the hub as parent. They must be declared
  // after it, so that they are destroyed first and leave its child list; otherwise the hub would
  // try to delete objects on the stack.
  view::deck1_effect2_slider knob(&hub);
  knob.show();
  // The row's 2 after the channel reaches all four bindings as a double, and not only the one used
  // while dragging.
  for (int which = 0; which < 4; ++which)
    EXPECT_EQ(knob.binding(which).value.payload, QVariant(2.0)) << which;
  // The last binding comes from "reset:2" in the row: the kind is reset and the number after the
  // colon is its value.
  EXPECT_EQ(knob.binding(3).value.kind, CV_reset);
  EXPECT_EQ(knob.binding(3).value.value, 2);
  // Forgets earlier actions, so that the count below covers this click alone.
  hub.actions.clear();
  QTest::mousePress(&knob, Qt::LeftButton);
  QTest::mouseRelease(&knob, Qt::LeftButton);
  // A click without a move reports twice, once for the press and once for the release. The assert
  // protects the indexing below.
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_EQ(hub.actions[0].action, UI_set_effect_param1);
  EXPECT_EQ(hub.actions[0].channel, 1);
  EXPECT_EQ(hub.actions[0].value.payload, QVariant(2.0));

  // The wetness sliders carry no payload; their thumbs say which limit.
  view::deck1_wetness_double_slider wetness(&hub);
  EXPECT_FALSE(wetness.binding(0).value.payload.isValid());
  // The results 0 here and 1 for deck 2 match the field after the channel in the two rows.
  EXPECT_EQ(wetness.last_value(), 0);
  view::deck2_wetness_double_slider wetness2(&hub);
  EXPECT_EQ(wetness2.last_value(), 1);

  // Pad 3 of deck 2 reads its volume from deck 2's pad list.
  view::deck2_sample3_volume pad(&hub);
  AUDIOSamples samples;
  samples.entries.resize(4);
  // Entries count from 0, so index 2 is pad 3. The others are left as constructed, so 12000 can
  // come only from the right entry.
  samples.entries[2].volume = 12000;
  // The list is sent on channel 2, the deck alone, although the pad's own channel is 2003.
  hub.feedValue(AUDIO_SAMPLER_LIST, 2, samples);
  EXPECT_EQ(pad.value(), 12000);

  // The pitch fader at 0 has its thumb at the top.
  view::deck1_pitch_slider pitch(&hub);
  EXPECT_EQ(pitch.thumb_rect(1).top(), 0);
  view::deck1_volume_fader volume(&hub);
  // The volume fader runs the other way, with 0 at the bottom. It is 84 pixels high and QRect's
  // bottom is inclusive, so its last row is 83.
  EXPECT_EQ(volume.thumb_rect(1).bottom(), 83);
}
