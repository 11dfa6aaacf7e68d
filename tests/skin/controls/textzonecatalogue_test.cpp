// The built-in skin's text zones, checked against their rows.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QMap>
#include <QMetaMethod>
#include <QSet>
#include <cstdlib>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/textzones.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// Gives the qualified class name behind a type_info, such as dj::view::textzone_cpu, which is the
// form the catalogue entries store, so the two can be compared as strings.
QString demangled(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so the deleter must be std::free and not
  // delete.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // A name that cannot be demangled leaves a null pointer here, which becomes an empty QString and
  // so matches no catalogue name.
  return QString::fromLatin1(name.get());
}

// The classes in the order the layout forms' catalogue lists them.
const char* const kNames[] = {
    "textzone_keylock_deck1",
    "textzone_title_time",
    "textzone_title_cpu",
    "textzone_title_cpu_percent",
    "textzone_title_text",
    "textzone_gain_text",
    "textzone_gain_text2",
    "textzone_key_text",
    "textzone_filter_text",
    "textzone_filter_text2",
    "textzone_high_text",
    "textzone_mid_text",
    "textzone_low_text",
    "textzone_high_text2",
    "textzone_mid_text2",
    "textzone_low_text2",
    "textzone_vol_text",
    "textzone_bass_text",
    "textzone_cue_mix_text",
    "textzone_gain_text3",
    "textzone_main_vol",
    "textzone_pitch_range",
    "textzone_pitch_text",
    "textzone_loop_text",
    "textzone_hot_cue_text",
    "textzone_on_air_deck1",
    "textzone_remaining_deck1",
    "textzone_remaining_time_deck1",
    "textzone_elapsed_deck1",
    "textzone_current_deck1",
    "textzone_on_air_deck2",
    "textzone_remaining_deck2",
    "textzone_remaining_time_deck2",
    "textzone_elapsed_deck2",
    "textzone_current_deck2",
    "textzone_sample1_deck1",
    "textzone_sample2_deck1",
    "textzone_sample3_deck1",
    "textzone_sample4_deck1",
    "textzone_sample1_deck2",
    "textzone_sample2_deck2",
    "textzone_sample3_deck2",
    "textzone_sample4_deck2",
    "textzone_sample_vol",
    "textzone_arr_1",
    "textzone_arr_2",
    "textzone_arr_3",
    "textzone_arr_4",
    "textzone_arr_1_2",
    "textzone_arr_2_2",
    "textzone_arr_3_2",
    "textzone_arr_4_2",
    "textzone_arr_title1",
    "textzone_arr_title2",
    "textzone_arr_title3",
    "textzone_arr_title4",
    "textzone_arr_title1_deck2",
    "textzone_arr_title2_deck2",
    "textzone_arr_title3_deck2",
    "textzone_arr_title4_deck2",
    "textzone_bpm_deck1",
    "textzone_song_title_deck1",
    "textzone_song_author_deck1",
    "textzone_song_time_deck1",
    "textzone_bpm_editable_deck1",
    "textzone_bpm_deck2",
    "textzone_song_title_deck2",
    "textzone_song_author_deck2",
    "textzone_song_time_deck2",
    "textzone_bpm_editable_deck2",
    "textzone_pitch_percent_deck1",
    "textzone_pitch_percent_deck2",
    "textzone_key_val_deck1",
    "textzone_key_val_deck2",
    "textzone_total_info",
    "textzone_alert",
    "textzone_fx_text",
    "textzone_dry_wet",
    "textzone_macro_fx",
    "textzone_cpu",
    "textzone_effect1",
    "textzone_effect2",
    "textzone_effect3",
    "textzone_dry_wet_val",
    "textzone_effect1_2",
    "textzone_effect2_2",
    "textzone_effect3_2",
    "textzone_dry_wet_val_2",
    "textzone_midi_signal",
};

// Whole definitions keyed by the bare class name. Semicolons part the fields, while the font keeps
// its own commas inside one field. The sample takes in a caption with a real line break, an
// editable zone (first field 1), transient zones (last field 1) and channels given as "default"
// instead of a number.
const QMap<QString, QString> kTextZoneLiteralRows = {
    {"textzone_sample3_deck2",
     "0;2003;1;%sample3;#f0f0f0;Akashi,9,-1,5,50,0,0,0,0,0;1;1;left;200;12;0"},
    {"textzone_bpm_deck1", "0;1;1;%Pbpm;#f0f0f0;OSP-DIN,31,-1,5,75,0,0,0,0,0;1;1;right;74;34;0"},
    {"textzone_main_vol",
     "0;default;1;main\nvol;#c0c0c0;Arial,7,-1,5,50,0,0,0,0,0;1;1;center;70;25;0"},
    {"textzone_bpm_editable_deck1",
     "1;1;0;%Pbpm;#f0f0f0;OSP-DIN,23,-1,5,75,0,0,0,0,0;1;1;right;67;34;0"},
    {"textzone_effect3_2",
     "0;2;1;%peffect3_param1;#c0c0c0;Arial,8,-1,5,75,0,0,0,0,0;1;1;center;21;10;1"},
    {"textzone_arr_4_2", "0;default;1;4;#4EABC3;Arial,10,-1,5,50,0,0,0,0,0;1;1;center;16;16;0"},
    {"textzone_arr_title2_deck2",
     "0;20002;1;%arranger_sample;#ffffff;Akashi,8,-1,5,50,0,0,0,0,0;1;1;left;270;13;0"},
    {"textzone_dry_wet_val", "0;1;1;888;#c0c0c0;Arial,8,-1,5,75,0,0,0,0,0;1;1;center;21;10;1"},
};

}  // namespace

// Entries and kNames are compared index by index, so a new zone must be added to kNames at its
// catalogue position, and both literal counts raised with it.
TEST(TextZoneCatalogue, FamilyMatchesItsRows) {
  test::TestEngine engine;
  const QList<const view::catalogue_entry*> entries = view::catalogue_family("skin_textzones");
  // Fatal on purpose: the loop indexes kNames by the entry's position, and a longer family would
  // read past the array.
  ASSERT_EQ(entries.size(), qsizetype(std::size(kNames)));
  // The literal count still fails when the family and kNames lose the same class together.
  ASSERT_EQ(entries.size(), 89);
  QSet<QString> names;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QString name = QString("dj::view::") + kNames[i];
    EXPECT_EQ(QString(entries[i]->name), name);
    names << entries[i]->name;
    // Created without a parent, so the unique_ptr is the sole owner and frees the zone at the end
    // of each pass.
    std::unique_ptr<QWidget> zone(entries[i]->create(nullptr));
    // typeid on the dereferenced widget gives its dynamic type, so an entry whose create function
    // builds a different class from the one it names fails here.
    EXPECT_EQ(demangled(typeid(*zone)), name);
    // Twelve fields, scrolling and counter reset on in every row.
    const QStringList fields = QString(entries[i]->definition).split(';');
    // Fatal, because the checks below index the list; a short row would otherwise be read out of
    // range.
    ASSERT_EQ(fields.size(), 12) << entries[i]->name;
    EXPECT_EQ(fields[6], "1") << entries[i]->name;
    EXPECT_EQ(fields[7], "1") << entries[i]->name;
  }
  // A name repeated at the same places in both lists would pass the comparisons above; the set
  // drops repeats, so its size reveals it.
  EXPECT_EQ(names.size(), 89);
  expectFamilyMatches("skin_textzones");
}

TEST(TextZoneCatalogue, LiteralRows) {
  for (auto it = kTextZoneLiteralRows.cbegin(); it != kTextZoneLiteralRows.cend(); ++it) {
    const view::catalogue_entry* entry = view::find_catalogue_entry(it.key());
    // Stops before the null entry would be dereferenced.
    ASSERT_NE(entry, nullptr) << it.key().toStdString();
    EXPECT_EQ(QString(entry->definition), it.value()) << it.key().toStdString();
  }
}

// How many slots the engine's meter signal reaches (QObject::receivers is
// protected; naming it through a derived class gives the member pointer).
struct MeterReceivers : QObject {
  static int of(const audio::BassControl* engine) {
    int (QObject::*receivers)(const char*) const = &MeterReceivers::receivers;
    // QObject::receivers wants the string the SIGNAL macro makes: the digit 2, then the normalised
    // signature. Taking the signature from the member pointer turns a renamed signal into a
    // compile error instead of a count of zero.
    const QByteArray signal =
        "2" +
        QMetaMethod::fromSignal(&audio::BassControl::send_audio_visuals_changed).methodSignature();
    return (engine->*receivers)(signal.constData());
  }
};

// Only the two CPU read-outs listen to the meters.
TEST(TextZoneCatalogue, OnlyTheCpuZonesConnectToTheMeters) {
  test::TestEngine engine;
  test::TestHub hub;
  // Taken once the engine and hub exist, so connections they already hold are not put down to a
  // zone.
  const int before = MeterReceivers::of(engine.engine());
  QSet<QString> listening;
  for (const view::catalogue_entry* entry : view::catalogue_family("skin_textzones")) {
    // The zone dies at the end of each pass and Qt drops its connections, which brings the count
    // back to the baseline, so each zone is measured alone.
    std::unique_ptr<QWidget> zone(entry->create(&hub));
    // mid(10) cuts the ten characters of "dj::view::", leaving for example "textzone_cpu".
    if (MeterReceivers::of(engine.engine()) != before) listening << QString(entry->name).mid(10);
  }
  // Comparing whole sets fails both when another zone starts listening and when one of these two
  // stops.
  EXPECT_EQ(listening, (QSet<QString>{"textzone_title_cpu_percent", "textzone_cpu"}));
}
