// The built-in skin's element catalogue: buttons, drop zones, logos and the
// library panel, checked row by row against what the layout forms rely on.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QStringList>
#include <cstdlib>
#include <memory>

#include "skin/controls/catalogue/browsers.h"
#include "skin/controls/catalogue/buttons.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/dropzones.h"
#include "skin/controls/catalogue/logos.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// __cxa_demangle allocates the result with malloc when it gets no buffer, so the unique_ptr must
// release it with std::free, not delete. When demangling fails the pointer is null and fromLatin1
// gives an empty string, which makes the caller's comparison fail without a crash.
QString demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return QString::fromLatin1(name.get());
}

// Cuts the first ten characters, the length of "dj::view::", without looking at them, so
// "dj::view::play_button_deck1" becomes "play_button_deck1". A name from another namespace would
// come out garbled.
QString shortName(const view::catalogue_entry& entry) {
  return QString::fromLatin1(entry.name).mid(int(qstrlen("dj::view::")));
}

// The map sorts by short name, so callers don't see catalogue order. Two entries with the same
// name collapse into one, which is why a check on the map's size also finds duplicates.
QMap<QString, QString> buttonRows() {
  QMap<QString, QString> rows;
  for (const view::catalogue_entry* entry : view::catalogue_family("skin_buttons"))
    rows.insert(shortName(*entry), QString::fromLatin1(entry->definition));
  return rows;
}

// The button pictures: the states each one has and its normal size.
struct Picture {
  // The name as it stands in a row's first field, less the leading "buttons/".
  const char* name;
  // Separated by single spaces; each word becomes a file suffix, so "hover" stands for
  // "_hover.png".
  const char* states;
  // In pixels, and also the fixed size of any button that uses the picture.
  QSize size;
};
// Names must be unique and each must be used by at least one button, because
// ButtonPicturesAndSizes counts 72 both when it indexes the table and after it has gone through
// the buttons. A picture added or dropped here needs both counts changed.
const Picture kPictures[] = {
    {"2d_effects_arrow", "normal", {7, 7}},
    {"2d_effects_toggle_btn2", "normal", {37, 10}},
    {"2d_pitch_range", "normal", {30, 16}},
    {"2d_song_A_deck_o", "normal", {42, 48}},
    {"2d_song_B_deck_o", "normal", {42, 48}},
    {"2d_song_zoom_in_rythm", "normal", {13, 13}},
    {"2d_song_zoom_out_rythm", "normal", {13, 13}},
    {"2d_song_bpm_divide", "normal pressed", {30, 30}},
    {"2d_effects_toggle_btn", "normal selected", {37, 10}},
    {"2d_song_bmp", "normal selected", {29, 34}},
    {"2d_song_bpm_add", "normal hover pressed", {30, 30}},
    {"2d_song_bpm_left", "normal hover pressed", {30, 30}},
    {"2d_song_bpm_multiply", "normal hover pressed", {30, 30}},
    {"2d_song_bpm_reset", "normal hover pressed", {30, 30}},
    {"2d_song_bpm_right", "normal hover pressed", {30, 30}},
    {"2d_song_bpm_set", "normal hover pressed", {30, 30}},
    {"2d_song_bpm_substract", "normal hover pressed", {30, 30}},
    {"close_mac", "normal hover pressed", {12, 12}},
    {"maximize_mac", "normal hover pressed", {12, 12}},
    {"minimize_mac", "normal hover pressed", {12, 12}},
    {"2d_arranger_play", "normal hover selected", {62, 61}},
    {"2d_arranger_stop", "normal hover selected", {62, 61}},
    {"2d_equalizer_headphones", "normal hover selected", {30, 30}},
    {"2d_master_rec", "normal hover selected", {32, 32}},
    {"2d_sampler_loop", "normal hover selected", {19, 19}},
    {"2d_sampler_play", "normal hover selected", {55, 52}},
    {"2d_sampler_rec", "normal hover selected", {15, 15}},
    {"2d_song_bpm_tap", "normal hover selected", {30, 30}},
    {"2d_title_about", "normal hover selected", {18, 17}},
    {"2d_title_close", "normal hover selected", {18, 17}},
    {"2d_title_minimize", "normal hover selected", {18, 17}},
    {"2d_title_settings", "normal hover selected", {18, 17}},
    {"2d_title_window", "normal hover selected", {18, 17}},
    {"2d_titlebar_font_midi", "normal hover selected", {22, 20}},
    {"2d_track_M", "normal hover selected", {24, 24}},
    {"2d_track_cue", "normal hover selected", {48, 48}},
    {"2d_track_cup", "normal hover selected", {48, 48}},
    {"2d_track_hotcue_1", "normal hover selected", {25, 24}},
    {"2d_track_hotcue_2", "normal hover selected", {25, 24}},
    {"2d_track_hotcue_3", "normal hover selected", {25, 24}},
    {"2d_track_hotcue_4", "normal hover selected", {24, 24}},
    {"2d_track_hotcue_5", "normal hover selected", {24, 24}},
    {"2d_track_hotcue_add", "normal hover selected", {26, 26}},
    {"2d_track_hotcue_back", "normal hover selected", {24, 24}},
    {"2d_track_hotcue_delete", "normal hover selected", {26, 26}},
    {"2d_track_hotcue_next", "normal hover selected", {24, 24}},
    {"2d_track_keylock_check_box", "normal hover selected", {15, 15}},
    {"2d_track_loop_back", "normal hover selected", {17, 16}},
    {"2d_track_loop_easy", "normal hover selected", {25, 25}},
    {"2d_track_loop_fixed_1", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_16", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_1_16", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_1_2", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_1_32", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_1_4", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_1_8", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_2", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_32", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_4", "normal hover selected", {28, 25}},
    {"2d_track_loop_fixed_8", "normal hover selected", {28, 25}},
    {"2d_track_loop_in", "normal hover selected", {25, 25}},
    {"2d_track_loop_next", "normal hover selected", {17, 16}},
    {"2d_track_loop_out", "normal hover selected", {25, 25}},
    {"2d_track_loop_split", "normal hover selected", {25, 25}},
    {"2d_track_pitch_sync_both_decks", "normal hover selected", {35, 35}},
    {"2d_track_pitch_value_add", "normal hover selected", {17, 16}},
    {"2d_track_pitch_value_remove", "normal hover selected", {17, 16}},
    {"2d_track_pitch_value_reset", "normal hover selected", {17, 16}},
    {"2d_track_play", "normal hover selected", {76, 75}},
    {"2d_arranger_sequence_beat", "normal hover selected custom", {16, 16}},
    {"2d_track_fx_1", "normal hover selected selected_hover selected_pressed", {37, 37}},
    {"2d_track_fx_2", "normal hover selected selected_hover selected_pressed", {37, 37}},
};

// Deck-2 rows that are not their deck-1 row with the channel's deck digit
// changed, each with its literal.
const QMap<QString, QString> kDeck2Exceptions = {
    {"pitch_range_deck2", "buttons/2d_pitch_range;default;pitch_range;-1;;;;;;;;"},
    {"gain_button_deck2",
     "buttons/2d_effects_toggle_btn;1;nothing;0;gain;#c0c0c0;Arial,7,-1,5,50,0,0,0,0,0;37;10;0;0;"
     "center"},
    {"change_song_panel_deck2", "buttons/2d_song_bmp;1;show_panel;edit_bpm_B^track_info_B;;;;;;;;"},
    {"change_panel_deck2",
     "buttons/2d_song_B_deck_o;2;panel_select_menu;B_deck|B_sampler|B_arranger|B_input;;;;;;;;"},
    {"change_efect_slider_panel_deck2",
     "buttons/2d_effects_toggle_btn;2;show_panel;panel_sliders_B^panel_sliders_empty_B;Assign;#"
     "c0c0c0;Arial,6,-1,5,50,0,0,0,0,0;37;10;0;0;center"},
    {"change_efect_slider_panel_deck2_2",
     "buttons/2d_effects_toggle_btn2;2;show_panel;panel_sliders_B^panel_sliders_empty_B;Assign;#"
     "c0c0c0;Arial,6,-1,5,50,0,0,0,0,0;37;10;0;0;center"},
    {"change_efect_macro_fx_panel_deck2",
     "buttons/2d_effects_toggle_btn;2;toggle_macro_fx_panel;panel_macro_fx1_B^panel_macro_fx2_B;"
     "MacroFx;#c0c0c0;MacroFx,6,-1,5,50,0,0,0,0,0;37;10;0;0;center"},
    {"change_efect_macro_fx_panel_deck2_2",
     "buttons/2d_effects_toggle_btn2;2;toggle_macro_fx_panel;panel_macro_fx1_B^panel_macro_fx2_B;"
     "MacroFx;#c0c0c0;MacroFx,6,-1,5,50,0,0,0,0,0;37;10;0;0;center"},
};

// Rows copied from the catalogue's description.
const QMap<QString, QString> kLiteralRows = {
    {"play_button_deck1", "buttons/2d_track_play;1;play_pause;0;;;;;;;;"},
    {"aranger_beat_1_1_deck1",
     "buttons/2d_arranger_sequence_beat;10001;arranger_toggle_beat;1;;;;;;;;"},
    {"aranger_beat_3_7_deck2",
     "buttons/2d_arranger_sequence_beat;20003;arranger_toggle_beat;7;;;;;;;;"},
    {"aranger_beat_4_16_deck2",
     "buttons/2d_arranger_sequence_beat;20004;arranger_toggle_beat;16;;;;;;;;"},
    {"sample4_record_deck2", "buttons/2d_sampler_rec;2004;sample_record;4;;;;;;;;"},
    {"sample1_play_deck1", "buttons/2d_sampler_play;1001;sample_play;1;;;;;;;;"},
    {"effect1_button_deck1",
     "buttons/"
     "2d_effects_toggle_btn;1;toggle_effect;1;%effect1;#c0c0c0;Arial,6,-1,5,50,0,0,0,0,0;53;"
     "10;0;0;center"},
    {"change_panel_deck1",
     "buttons/2d_song_A_deck_o;1;panel_select_menu;A_deck|A_sampler|A_arranger|A_input;;;;;;;;"},
    {"arranger_start_deck2", "buttons/2d_arranger_play;20000;arranger_start;0;;;;;;;;"},
    {"pitch_bend_deck2_po", "buttons/2d_track_pitch_value_add;2;pitch_bend;+64 temporary;;;;;;;;"},
};

}  // namespace

// Each family builds what its rows say, with the expected number of unique
// classes, each named as registered.
TEST(SkinCatalogue, FamiliesMatchTheirRows) {
  // Declared first so that it outlives the elements built below.
  test::TestEngine engine;
  const struct {
    const char* family;
    qsizetype count;
  } families[] = {
      {"skin_buttons", 312}, {"skin_dropzones", 18}, {"skin_logos", 15}, {"skin_browsers", 1}};
  for (const auto& row : families) {
    // Adds the family's name to each failure reported inside this loop, including those from
    // expectFamilyMatches.
    SCOPED_TRACE(row.family);
    const QList<const view::catalogue_entry*> entries = view::catalogue_family(row.family);
    EXPECT_EQ(entries.size(), row.count);
    QSet<QString> names;
    for (const view::catalogue_entry* entry : entries) {
      const QString name = shortName(*entry);
      EXPECT_FALSE(names.contains(name)) << entry->name;
      names << name;
      // Only the leading "dj::view::" has been cut, so a class nested deeper, such as
      // "dj::view::inner::x", would leave "inner::x" and fail here.
      EXPECT_FALSE(name.contains("::")) << entry->name;
      // With no parent widget, the unique_ptr is the only owner, and the element is gone before
      // the next one is built.
      std::unique_ptr<QWidget> element(entry->create(nullptr));
      // typeid on the dereferenced pointer gives the class that was really built, as QWidget is
      // polymorphic. The Qt meta-object would not do: main_browser reports its base class there,
      // as LibraryPanelReadsItsDefinition shows.
      EXPECT_EQ(demangled(typeid(*element)), "dj::view::" + name);
    }
    expectFamilyMatches(row.family);
  }
}

TEST(SkinCatalogue, ButtonRowsAreWellFormed) {
  const QMap<QString, QString> rows = buttonRows();
  // The rows are keyed by name, so this also fails when two buttons share one.
  ASSERT_EQ(rows.size(), 312);
  for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
    const QString& name = it.key();
    const QStringList fields = it.value().split(';');
    // Twelve fields means eleven semicolons; split keeps empty fields, so the run of semicolons at
    // the end of a row counts. This has to stop the test, since the code below indexes into the
    // list.
    ASSERT_EQ(fields.size(), 12) << name.toStdString();
    const view::DefinitionFields read(it.value());
    // Ties the word to the parsed action in both directions. A row whose action word the reader
    // turns into UI_nothing fails unless the word is "nothing" itself.
    if (fields[2] == "nothing")
      EXPECT_EQ(read.action(2), UI_nothing) << name.toStdString();
    else
      EXPECT_NE(read.action(2), UI_nothing) << name.toStdString();
    // The channel's deck digit is the name's (the shared and the two
    // channel-1 exceptions aside); classes of no deck use the shared channel.
    const QString& channel = fields[1];
    // Names such as "change_efect_slider_panel_deck2_2" carry more text after the deck, so the
    // deck is searched for anywhere in the name. Zero means that the name mentions neither deck.
    const int deck = name.contains("deck1") ? 1 : name.contains("deck2") ? 2 : 0;
    bool numeric = false;
    // Only the flag matters; the converted number is dropped. It tells channels such as 20003 from
    // the word "default", which pitch_range_deck2 uses although its name has a deck.
    channel.toInt(&numeric);
    if (deck == 0) {
      EXPECT_TRUE(channel == "default" || channel == "0") << name.toStdString();
    } else if (numeric && name != "gain_button_deck2" && name != "change_song_panel_deck2") {
      // Only the leading digit is compared, because the channel may hold more than the deck:
      // aranger_beat_3_7_deck2 has 20003, which starts with 2 as required. A numeric channel has
      // at least one character, so front() is valid.
      EXPECT_EQ(channel.front(), QChar('0' + deck)) << name.toStdString();
    }
  }
}

// A deck-2 twin is its deck-1 row with the channel's deck digit changed,
// except the rows given in full.
TEST(SkinCatalogue, TwinsDifferOnlyInTheChannel) {
  const QMap<QString, QString> rows = buttonRows();
  int twins = 0;
  for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
    // Starting from the deck-2 rows means that a deck-1 row with no twin goes unnoticed here,
    // while a deck-2 row with no deck-1 row fails just below.
    if (!it.key().contains("deck2")) continue;
    const QString deck1 = QString(it.key()).replace("deck2", "deck1");
    // Must stop the test: on a const map, operator[] gives an empty string for a missing key, and
    // splitting that leaves no field 1 to read.
    ASSERT_TRUE(rows.contains(deck1)) << it.key().toStdString();
    // An exception is compared whole with its literal and not counted as a twin.
    if (kDeck2Exceptions.contains(it.key())) {
      EXPECT_EQ(it.value(), kDeck2Exceptions[it.key()]) << it.key().toStdString();
      continue;
    }
    QStringList expected = rows[deck1].split(';');
    // Guards the overwrite below. Without it a channel of "default" would silently turn into
    // "2efault".
    ASSERT_TRUE(expected[1].startsWith('1')) << deck1.toStdString();
    // Replaces one character and leaves the rest, so sample 1's channel 1001 becomes 2001 and an
    // arranger channel 10001 becomes 20001.
    expected[1][0] = '2';
    EXPECT_EQ(it.value(), expected.join(';')) << it.key().toStdString();
    ++twins;
  }
  // With eight exceptions this is 151 - 8 = 143. An exception whose key matches no row would also
  // upset the sum, so a misspelt key cannot go unnoticed.
  EXPECT_EQ(twins, 151 - kDeck2Exceptions.size());
}

TEST(SkinCatalogue, LiteralRows) {
  // A missing name reads as an empty string through value(), so a lost row shows up as a mismatch
  // against its literal.
  const QMap<QString, QString> rows = buttonRows();
  for (auto it = kLiteralRows.cbegin(); it != kLiteralRows.cend(); ++it)
    EXPECT_EQ(rows.value(it.key()), it.value()) << it.key().toStdString();
  // These two exceptions are equal to their deck-1 rows, channel included: pitch_range keeps
  // "default" on both decks, and gain_button keeps channel 1 even for deck 2.
  EXPECT_EQ(rows.value("pitch_range_deck2"), rows.value("pitch_range_deck1"));
  EXPECT_EQ(rows.value("gain_button_deck2"), rows.value("gain_button_deck1"));
  // The std::string on the right makes this a comparison of text; two plain char pointers would be
  // compared by address.
  EXPECT_EQ(view::find_catalogue_entry("main_browser")->definition,
            std::string("default;Arial,8,-1,5,50,0,0,0,0,0;#000000"));
}

// Every picture a button names exists in each state it needs, and the
// button takes its normal picture's size.
TEST(SkinCatalogue, ButtonPicturesAndSizes) {
  test::TestEngine engine;
  // Points into kPictures, which lives as long as the program, so the pointers stay valid.
  QMap<QString, const Picture*> pictures;
  for (const Picture& picture : kPictures) pictures.insert(picture.name, &picture);
  // Fewer than 72 here means that a name is repeated in the table, since a later insert replaces
  // the earlier one.
  ASSERT_EQ(pictures.size(), 72);
  QSet<QString> used;
  QWidget parent;
  for (const view::catalogue_entry* entry : view::catalogue_family("skin_buttons")) {
    // The picture is the text before the first semicolon.
    const QString image = QString::fromLatin1(entry->definition).section(';', 0, 0);
    ASSERT_TRUE(image.startsWith("buttons/")) << entry->name;
    // Skips the eight characters of "buttons/" checked above. An unknown picture gives a null
    // pointer, which has to stop the test before the pointer is used.
    const Picture* picture = pictures.value(image.mid(8));
    ASSERT_NE(picture, nullptr) << entry->name;
    used << picture->name;
    // For "normal selected" this loads the picture with "_normal.png" and then with
    // "_selected.png". Only the listed states are checked; an extra file on disk would not fail.
    for (const QString& state : QString(picture->states).split(' ')) {
      EXPECT_FALSE(view::SkinImages::load(image, "_" + state + ".png").isNull())
          << entry->name << " " << state.toStdString();
    }
    EXPECT_EQ(view::SkinImages::load(image, "_normal.png").size(), picture->size) << entry->name;
    // The button has both a parent and a unique_ptr. That works because the button goes first, at
    // the end of each round, and a QWidget takes itself off its parent's child list when
    // destroyed.
    std::unique_ptr<QWidget> button(entry->create(&parent));
    // Equal minimum and maximum sizes are what keep a layout from stretching the button.
    EXPECT_EQ(button->minimumSize(), picture->size) << entry->name;
    EXPECT_EQ(button->maximumSize(), picture->size) << entry->name;
  }
  // The reverse check: no picture in the table is left without a button.
  EXPECT_EQ(used.size(), 72);
}

// The pad record buttons hide themselves, so showing their form leaves them
// hidden; every other button shows with it.
TEST(SkinCatalogue, PadRecordButtonsStartHidden) {
  test::TestEngine engine;
  QWidget form;
  QList<std::pair<QByteArray, QWidget*>> buttons;
  // The form owns the buttons, so the raw pointers last as long as it does. They must be created
  // before the form is shown, because Qt does not show children added to a window that is already
  // visible.
  for (const view::catalogue_entry* entry : view::catalogue_family("skin_buttons"))
    buttons.append({entry->name, entry->create(&form)});
  // Built through their constructors and not through the catalogue's create function, so the rule
  // is checked on both routes.
  auto* record = new view::sample3_record_deck2(&form);
  auto* play = new view::sample3_play_deck2(&form);
  // Shows the children along with the form, except those that were hidden explicitly.
  form.show();
  int hidden = 0;
  for (const auto& [name, button] : buttons) {
    // isVisible() also depends on the parents, so the answer means something only after show().
    // Before that each button would report false.
    EXPECT_EQ(button->isVisible(), !name.contains("_record_deck")) << name.constData();
    hidden += !button->isVisible();
  }
  // Counts the catalogue's buttons alone. The record button built by hand is not in the list and
  // is checked on its own below.
  EXPECT_EQ(hidden, 8);
  EXPECT_FALSE(record->isVisible());
  EXPECT_TRUE(play->isVisible());
}

TEST(SkinCatalogue, LibraryPanelReadsItsDefinition) {
  const view::main_browser panel;
  // The row's channel is "default", which reads as 0.
  EXPECT_EQ(panel.channel(), 0);
  // The font description is full of commas but has no semicolon, so it survives as a single field.
  EXPECT_EQ(panel.font_family(), "Arial,8,-1,5,50,0,0,0,0,0");
  EXPECT_EQ(panel.text_colour(), QColor(Qt::black));
  // The meta-object names the base class while typeid names main_browser, so code that goes by
  // className() can't tell this panel from a plain browser_view.
  EXPECT_STREQ(panel.metaObject()->className(), "dj::view::browser_view");
}
