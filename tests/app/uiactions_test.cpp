/*
 * Pins the action table and the text form of channels, both of which turn stored text into numbers
 * and back. The list of names below is a second copy of the table's names, kept apart on purpose
 * so that a rename, insertion or reordering in the table fails here. The tests compare the table
 * with that copy entry by entry, then check the lookup's leniency, a selection of help texts and
 * the channel numbers. In both parsers unknown text gives 0, which is also a valid result:
 * "nothing" for actions and "default" for channels.
 */
#include "app/uiactions.h"

#include <gtest/gtest.h>

#include <QMetaType>

namespace {

// The names as skins, mapping files and shortcut files spell them, in id
// order. A change here breaks every stored file.
// clang-format off
const char* const kNames[] = {
    "nothing", "close", "minimize", "maximize", "about", "browser_updateview", "browser_additem",
    "browser_deleteitem", "browser_renameitem", "play", "play_n_loop", "pause", "stop", "sync",
    "play_pause", "cue_stop", "cue_play", "beatlock", "mix", "select", "master_volume",
    "headphone_volume", "headphone_mix", "mic_volume", "mic_start", "mic_stop", "mic_start_stop",
    "pitch", "pitch_reset", "pitch_bend", "pitch_range", "crossfader", "level", "gain", "bass",
    "kill_bass", "bassfader", "medium", "kill_medium", "mediumfader", "high", "kill_high",
    "highfader", "eq_reset", "menu", "settings", "effect_select", "loop", "loop_in", "loop_out",
    "loop_length", "loop_select", "loop_shift", "loop_half", "loop_double", "loop_half_double",
    "set_cue", "goto_cue", "delete_cue", "song_pos", "scratch", "scratch_touchwheel", "hold",
    "nudge", "skip_beat", "zoom", "seek", "edit_bpm", "adjust_cbg", "adjust_cbg4",
    "goto_mixpoint", "set_mixpoint", "edit_comment", "panel", "show_panel", "hide_panel",
    "reset_kz12", "lock_panel", "favorite_folder", "scan_hd", "scan_cd", "delete_cd", "automix",
    "automix_prepare_next", "automix_config", "randomize", "onlynew", "repeat_playlist",
    "load_playlist", "save_playlist", "search", "record", "record_cut", "enable_effect",
    "disable_effect", "toggle_effect", "toggle_effect_bank", "sample_play", "sample_play_now",
    "sample_loop", "sample_load", "sample_save", "sample_record", "sample_volume",
    "arranger_volume", "sample_select", "show_popup_sample_select", "show_popup_sample_load",
    "load", "key", "toggle_keylock", "refresh_ui", "get_media_info", "hot_cue", "set_cue_name",
    "set_effect_param1", "set_effect_param2", "set_effect_param3", "set_effect_param4",
    "set_effect_param5", "set_limits_param1", "set_limits_param2", "reverse", "unload_deck",
    "arranger_start", "arranger_stop", "arranger_start_stop", "arranger_toggle_beat",
    "arranger_sample_load", "start_analyze_file", "stop_analyze_file", "pfl_select",
    "crossfader_toggle_source_left", "crossfader_toggle_source_right", "database_error",
    "browser_error", "drag2sample", "resetBPM", "moveGrid", "midi_status", "scratch_mode",
    "browser_up_down", "browser_folder/files", "browser_load_deck", "loop_extract",
    "loop_extract_single", "double_bpm", "divide_bpm", "modify_bpm", "track_beat",
    "condition_one", "condition_two", "condition_three", "condition_four", "condition_five",
    "condition_six", "condition_seven", "condition_eight", "midi_signal", "toggle_easy_loop_mode",
    "arrow_pressed", "toggle_crt_arranger_beat", "database", "browse_effect",
    "mouse_detected_bpm", "browser_displayTracks_number_duration", "reset_first_beat_notPlaying",
    "smart_cue", "update all tracks tables", "update_tracks_indexes", "panel_select_menu",
    "extend_browser", "bank_wetness", "shift_cue_panel", "set_recording_volume",
    "set_wetness_lmits", "enable_macro_fx_panel", "disable_macro_fx_panel",
    "toggle_macro_fx_panel", "set_macro_fx_amount", "set_pass_filter_amount",
    "toggle_pass_filter", "loop_toggle", "loop_move_selection", "toggle_key", "loading_files",
    "scan_files_finished", "tags_to_read_number", "browser_load_deck_or_expand",
    "browser_toggle_folder_or_files", "BPM_tap_listen_toggle", "BPM_tap",
};
// clang-format on
static_assert(std::size(kNames) == dj::kActionCount);

}  // namespace

TEST(ActionTable, NamesInIdOrderRoundTripThroughTheLookup) {
  const auto table = dj::action_table();
  // Has to stop the test on failure, because the loop indexes the table up to kActionCount, the
  // length that the static_assert guarantees for kNames.
  ASSERT_EQ(table.size(), std::size(kNames));
  for (int id = 0; id < dj::kActionCount; ++id) {
    SCOPED_TRACE(kNames[id]);
    // An entry's position must equal its id; that is what lets the table be indexed by id.
    EXPECT_EQ(table[id].id, id);
    EXPECT_STREQ(table[id].name, kNames[id]);
    EXPECT_EQ(dj::action_name(id), QString::fromLatin1(kNames[id]));
    EXPECT_FALSE(QByteArray(table[id].help).isEmpty());
    // A name with blanks never survives the blank-removing lookup.
    if (id != dj::UI_update_all_tracks_tables) {
      // This also rules out two names that differ only in case: the lookup gives one id for both,
      // so one of the two would fail here.
      EXPECT_EQ(dj::parse_action_name(kNames[id]), id);
    }
  }
  // The blanks are taken out of the text searched for but not out of the table's name, so the two
  // can't match and the result is the one for unknown text.
  EXPECT_EQ(dj::parse_action_name("update all tracks tables"), dj::UI_nothing);
  EXPECT_EQ(dj::action_name(dj::UI_update_all_tracks_tables), "update all tracks tables");
}

// Ties the enumerators to the same numbers as the names at a few points along the list. An
// enumerator added or dropped before one of them shifts its value; 191 is the last id, so it
// catches a shift anywhere earlier. The slash in "browser_folder/files" can't stand in an
// identifier, hence the underscore in its enumerator.
TEST(ActionTable, EnumeratorsFollowTheNames) {
  EXPECT_EQ(dj::UI_play_pause, 14);
  EXPECT_EQ(dj::UI_condition_one, 150);
  EXPECT_EQ(dj::UI_browser_folder_files, 142);
  EXPECT_EQ(dj::UI_BPM_tap, 191);
}

// Blanks are ignored even inside a word, so "pl ay" is found, but underscores count: "playpause"
// is not "play_pause". The name must match as a whole, as "play_" shows. A result of 0 doesn't
// tell a caller whether the text was "nothing", empty or unknown.
TEST(ActionTable, LookupIgnoresCaseBlanksAndQuotes) {
  struct Case {
    const char* text;
    int action;
  } cases[] = {
      {"play", 9},        {"PLAY", 9},        {"Play", 9},
      {"  play ", 9},     {"\"play\"", 9},    {"pl ay", 9},
      {"play_pause", 14}, {"Play_Pause", 14}, {"browser_folder/files", 142},
      {"resetbpm", 137},  {"bpm_TAP", 191},   {"updatealltrackstables", 0},
      {"play_", 0},       {"playpause", 0},   {"", 0},
      {"   ", 0},         {"nothing", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dj::parse_action_name(c.text), c.action) << c.text;
}

// The texts are compared character for character, markup included, and so is the blank that ends
// the text of 166.
TEST(ActionTable, QuotedHelpTextsAreExact) {
  struct Case {
    int action;
    const char* help;
  } cases[] = {
      {0, "<b>NOTHING</b><br>Useful to make a zone react to the mouse with no action"},
      {10, "Start a loop on the first beats of the song (or exit the loop the second time)."},
      {14, "<b>PLAY/PAUSE</b><br>Play the song if it's paused, or pause it if it's playing"},
      {22,
       "Set the proportion of the active desk you can hear in the headphone in addition to the "
       "working desk"},
      {28, "Smoothly reset the pitch to 100%"},
      {29, "Add a value to the pitch without changing the display and the pitch slider"},
      {48, "Set the entry point of a manual loop, or change the entry point if relative"},
      {76, "recalibrate the touch-sensitive device of the kz12"},
      {113, "Sets a cue point if not set / Goes to cue point if set"},
      {144, "extract and split a loop to all four samplers"},
      {145, "extract and load a loop into one of the four samplers"},
      {148, "add/substract 1 to bpm"},
      {166,
       "Sets the position of the first beat at the play marker position, when the track is "
       "paused/stopped "},
      {167, "Cue the song if it's paused, or set/go to cue if it's playing"},
      {175, "Set the wetness limits in which the wetness pot can move"},
  };
  for (const Case& c : cases) EXPECT_EQ(dj::action_help(c.action), c.help) << c.action;
  // Ids on either side of the valid range give an empty string. kActionCount is the first id past
  // the end, so a bounds check that let it through would read beyond the table.
  EXPECT_EQ(dj::action_help(-1), QString());
  EXPECT_EQ(dj::action_help(dj::kActionCount), QString());
  EXPECT_EQ(dj::action_name(dj::kActionCount), QString());
}

// Case, surrounding blanks and quotes are ignored here as well. Numbers are accepted only from
// certain ranges, and the cases sit at their edges: 1004 is a channel and 1005 is not, 10004 is
// and 10005 is not. The active channel is read from its word alone, since "-1" gives 0. Forms such
// as "1.0" and "0x1" are not taken as numbers.
TEST(Channels, TextFormInBothDirections) {
  struct Case {
    const char* text;
    int channel;
  } parsed[] = {
      {"active", -1}, {"Active", -1},   {"ACTIVE", -1},   {" active ", -1}, {"default", 0},
      {"DEFAULT", 0}, {"1", 1},         {"\"2\"", 2},     {"1001", 1001},   {"1004", 1004},
      {"2003", 2003}, {"10000", 10000}, {"10004", 10004}, {"20000", 20000}, {"20004", 20004},
      {"3", 0},       {"1005", 0},      {"10005", 0},     {"0", 0},         {"-1", 0},
      {"abc", 0},     {"", 0},          {"1.0", 0},       {"0x1", 0},
  };
  for (const Case& c : parsed) EXPECT_EQ(dj::parse_channel(c.text), c.channel) << c.text;

  // For -1 this works only because it is written as a word; the text "-1" would read back as 0.
  for (int channel : {-1, 0, 1, 2, 1001, 1004, 2001, 2004, 10000, 10003, 20000, 20004})
    EXPECT_EQ(dj::parse_channel(dj::channel_to_string(channel)), channel) << channel;
  // The words are compared directly because the round trip proves little for 0: any text the
  // parser doesn't know would also come back as 0.
  EXPECT_EQ(dj::channel_to_string(-1), "active");
  EXPECT_EQ(dj::channel_to_string(0), "default");
  // Written without a range check, although it does not read back.
  EXPECT_EQ(dj::channel_to_string(3), "3");
  // So a channel outside the known ranges turns into the default one after being written and read
  // again.
  EXPECT_EQ(dj::parse_channel("3"), 0);
}
