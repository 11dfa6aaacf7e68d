#pragma once

#include <QMetaType>
#include <QString>
#include <span>

namespace dj {

// The action numbers every input path speaks: skin elements, keyboard
// shortcuts, controller mappings and the library all send one of these with
// a channel and a control value. The names are stored in files, so the
// numbers and names never change. Enumerators are the action names with
// characters outside identifiers replaced by "_".
enum UIActionEnum : int {
  UI_nothing = 0,
  UI_close = 1,
  UI_minimize = 2,
  UI_maximize = 3,
  UI_about = 4,
  UI_browser_updateview = 5,
  UI_browser_additem = 6,
  UI_browser_deleteitem = 7,
  UI_browser_renameitem = 8,
  UI_play = 9,
  UI_play_n_loop = 10,
  UI_pause = 11,
  UI_stop = 12,
  UI_sync = 13,
  UI_play_pause = 14,
  UI_cue_stop = 15,
  UI_cue_play = 16,
  UI_beatlock = 17,
  UI_mix = 18,
  UI_select = 19,
  UI_master_volume = 20,
  UI_headphone_volume = 21,
  UI_headphone_mix = 22,
  UI_mic_volume = 23,
  UI_mic_start = 24,
  UI_mic_stop = 25,
  UI_mic_start_stop = 26,
  UI_pitch = 27,
  UI_pitch_reset = 28,
  UI_pitch_bend = 29,
  UI_pitch_range = 30,
  UI_crossfader = 31,
  UI_level = 32,
  UI_gain = 33,
  UI_bass = 34,
  UI_kill_bass = 35,
  UI_bassfader = 36,
  UI_medium = 37,
  UI_kill_medium = 38,
  UI_mediumfader = 39,
  UI_high = 40,
  UI_kill_high = 41,
  UI_highfader = 42,
  UI_eq_reset = 43,
  UI_menu = 44,
  UI_settings = 45,
  UI_effect_select = 46,
  UI_loop = 47,
  UI_loop_in = 48,
  UI_loop_out = 49,
  UI_loop_length = 50,
  UI_loop_select = 51,
  UI_loop_shift = 52,
  UI_loop_half = 53,
  UI_loop_double = 54,
  UI_loop_half_double = 55,
  UI_set_cue = 56,
  UI_goto_cue = 57,
  UI_delete_cue = 58,
  UI_song_pos = 59,
  UI_scratch = 60,
  UI_scratch_touchwheel = 61,
  UI_hold = 62,
  UI_nudge = 63,
  UI_skip_beat = 64,
  UI_zoom = 65,
  UI_seek = 66,
  UI_edit_bpm = 67,
  UI_adjust_cbg = 68,
  UI_adjust_cbg4 = 69,
  UI_goto_mixpoint = 70,
  UI_set_mixpoint = 71,
  UI_edit_comment = 72,
  UI_panel = 73,
  UI_show_panel = 74,
  UI_hide_panel = 75,
  UI_reset_kz12 = 76,
  UI_lock_panel = 77,
  UI_favorite_folder = 78,
  UI_scan_hd = 79,
  UI_scan_cd = 80,
  UI_delete_cd = 81,
  UI_automix = 82,
  UI_automix_prepare_next = 83,
  UI_automix_config = 84,
  UI_randomize = 85,
  UI_onlynew = 86,
  UI_repeat_playlist = 87,
  UI_load_playlist = 88,
  UI_save_playlist = 89,
  UI_search = 90,
  UI_record = 91,
  UI_record_cut = 92,
  UI_enable_effect = 93,
  UI_disable_effect = 94,
  UI_toggle_effect = 95,
  UI_toggle_effect_bank = 96,
  UI_sample_play = 97,
  UI_sample_play_now = 98,
  UI_sample_loop = 99,
  UI_sample_load = 100,
  UI_sample_save = 101,
  UI_sample_record = 102,
  UI_sample_volume = 103,
  UI_arranger_volume = 104,
  UI_sample_select = 105,
  UI_show_popup_sample_select = 106,
  UI_show_popup_sample_load = 107,
  UI_load = 108,
  UI_key = 109,
  UI_toggle_keylock = 110,
  UI_refresh_ui = 111,
  UI_get_media_info = 112,
  UI_hot_cue = 113,
  UI_set_cue_name = 114,
  UI_set_effect_param1 = 115,
  UI_set_effect_param2 = 116,
  UI_set_effect_param3 = 117,
  UI_set_effect_param4 = 118,
  UI_set_effect_param5 = 119,
  UI_set_limits_param1 = 120,
  UI_set_limits_param2 = 121,
  UI_reverse = 122,
  UI_unload_deck = 123,
  UI_arranger_start = 124,
  UI_arranger_stop = 125,
  UI_arranger_start_stop = 126,
  UI_arranger_toggle_beat = 127,
  UI_arranger_sample_load = 128,
  UI_start_analyze_file = 129,
  UI_stop_analyze_file = 130,
  UI_pfl_select = 131,
  UI_crossfader_toggle_source_left = 132,
  UI_crossfader_toggle_source_right = 133,
  UI_database_error = 134,
  UI_browser_error = 135,
  UI_drag2sample = 136,
  UI_resetBPM = 137,
  UI_moveGrid = 138,
  UI_midi_status = 139,
  UI_scratch_mode = 140,
  UI_browser_up_down = 141,
  UI_browser_folder_files = 142,
  UI_browser_load_deck = 143,
  UI_loop_extract = 144,
  UI_loop_extract_single = 145,
  UI_double_bpm = 146,
  UI_divide_bpm = 147,
  UI_modify_bpm = 148,
  UI_track_beat = 149,
  UI_condition_one = 150,
  UI_condition_two = 151,
  UI_condition_three = 152,
  UI_condition_four = 153,
  UI_condition_five = 154,
  UI_condition_six = 155,
  UI_condition_seven = 156,
  UI_condition_eight = 157,
  UI_midi_signal = 158,
  UI_toggle_easy_loop_mode = 159,
  UI_arrow_pressed = 160,
  UI_toggle_crt_arranger_beat = 161,
  UI_database = 162,
  UI_browse_effect = 163,
  UI_mouse_detected_bpm = 164,
  UI_browser_displayTracks_number_duration = 165,
  UI_reset_first_beat_notPlaying = 166,
  UI_smart_cue = 167,
  UI_update_all_tracks_tables = 168,
  UI_update_tracks_indexes = 169,
  UI_panel_select_menu = 170,
  UI_extend_browser = 171,
  UI_bank_wetness = 172,
  UI_shift_cue_panel = 173,
  UI_set_recording_volume = 174,
  UI_set_wetness_lmits = 175,
  UI_enable_macro_fx_panel = 176,
  UI_disable_macro_fx_panel = 177,
  UI_toggle_macro_fx_panel = 178,
  UI_set_macro_fx_amount = 179,
  UI_set_pass_filter_amount = 180,
  UI_toggle_pass_filter = 181,
  UI_loop_toggle = 182,
  UI_loop_move_selection = 183,
  UI_toggle_key = 184,
  UI_loading_files = 185,
  UI_scan_files_finished = 186,
  UI_tags_to_read_number = 187,
  UI_browser_load_deck_or_expand = 188,
  UI_browser_toggle_folder_or_files = 189,
  UI_BPM_tap_listen_toggle = 190,
  UI_BPM_tap = 191,
};

inline constexpr int kActionCount = 192;

// One row of the action table: the row index is the action number.
struct UIActionInfo {
  int id;
  const char* name;  // as written in skins, mapping and shortcut files
  const char* help;  // tool tip text (simple HTML), translated in "ActionString"
};

// The whole table in id order.
std::span<const UIActionInfo> action_table();

// The name and help text of an action; empty for a number outside 0..191.
QString action_name(int action);
QString action_help(int action);

// The action whose name matches text, ignoring case, blanks and double
// quotes; 0 ("nothing") when none does. A name that itself contains blanks
// ("update all tracks tables") can therefore never be found.
UIActionEnum parse_action_name(const QString& text);

// Channel numbers: -1 the active deck, 0 the receiver's choice, 1 and 2 the
// decks, N001..N004 the sampler pads of deck N, N0000 the step sequencer of
// deck N and N0001..N0004 its rows.
inline constexpr int kChannelActive = -1;
inline constexpr int kChannelDefault = 0;

// "active", "default" or the decimal number (not range-checked).
QString channel_to_string(int channel);
// The inverse, ignoring blanks and double quotes; "active" and "default" in
// any case; a number only when it is a deck, pad or sequencer channel.
// Anything else gives 0.
int parse_channel(const QString& text);

}  // namespace dj

Q_DECLARE_METATYPE(dj::UIActionEnum)
