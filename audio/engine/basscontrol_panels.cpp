// The panel requests and the views' own actions. The engine keeps no view:
// it works out which panels a request shows, switches a deck's source mode
// with its panel, and hands everything on to the views as state values.
#include <algorithm>

#include "audio/engine/basscontrol.h"
#include "audio/records/deck.h"

namespace dj::audio {

namespace {

// Panel channels: deck x scale, where the scale names the source mode.
struct PanelMode {
  int scale;
  int mode;
  bool inputsOn;
};
constexpr PanelMode kPanelModes[] = {
    {100000, 3, true},  // the external input, heard through its deck
    {10000, 2, false},  // the step sequencer
    {1000, 1, false},   // the sampler pads
    {100, 0, false},    // the player
};
constexpr int kExternalInputMode = 3;

}  // namespace

void BassControl::panelSelectAction(int channel, Deck* deck, const control_value& value) {
  QString text = value.text;
  if (deck) {
    // "player|...|...|input panel": a deck on its external input shows the
    // first part, any other the fourth.
    const QStringList parts = text.split(QLatin1Char('|'));
    const int number = deck->deckNumber();
    if (deck->getSourceMode() == kExternalInputMode) {
      text = parts.first();
      channel = number * 100;
    } else {
      if (parts.size() >= 4) text = parts.at(3);
      channel = number * 100000;
    }
  }
  requestPanel(channel, text, value.payload);
}

void BassControl::requestPanel(int channel, const QString& text, const QVariant& payload) {
  for (const PanelMode& m : kPanelModes) {
    if (channel < m.scale) continue;
    const int number = channel / m.scale;
    if (number >= 1 && number <= kDeckCount && m_decks[number - 1]) {
      m_decks[number - 1]->setPanelMode(m.mode);
      setInputsRunning(number - 1, m.inputsOn);
    }
    break;
  }
  Panel_info record = payload.value<Panel_info>();
  record.name = text;
  // Widget pointers are neither kept here nor sent on: the widgets live on
  // the GUI thread and may be gone by the time a request arrives.
  record.panels.clear();
  if (!record.visible_panels.isEmpty()) {
    m_visiblePanels = record.visible_panels;
    m_panelGroupsByName = record.panel_groups_by_name;
    m_panelGroups = record.panel_groups;
  }
  record.visible_panels = switch_panels(m_visiblePanels, text, m_panelGroupsByName, m_panelGroups);
  emit send_audio_property_changed(AUDIO_PANEL_REQUEST, channel, QVariant::fromValue(record));
}

bool BassControl::relayViewAction(UIActionEnum action, int channel, const control_value& value) {
  const auto send = [this](AUDIOEnum id, int c, QVariant v) {
    emit send_audio_property_changed(id, c, std::move(v));
  };
  switch (action) {
    case UI_zoom:
      send(AUDIO_ZOOM, channel, QVariant::fromValue(value));
      return true;
    case UI_browser_up_down:
      send(AUDIO_BROWSER_UP_DOWN, channel, value.kind == CV_increment ? 1 : -1);
      return true;
    case UI_browser_folder_files:
      // Released buttons arrive as value + 2.
      send(AUDIO_BROWSER_FOLDER_FILES, channel, value.pressed ? value.value : value.value + 2.0);
      return true;
    case UI_browser_load_deck:
      send(AUDIO_BROWSER_LOAD_DECK, channel, channel);
      return true;
    case UI_browser_load_deck_or_expand:
      send(AUDIO_BROWSER_LOAD_OR_EXPAND, channel, value.value);
      return true;
    case UI_browser_toggle_folder_or_files:
      send(AUDIO_BROWSER_TOGGLE_FOLDER_FILES, channel, value.value);
      return true;
    case UI_update_tracks_indexes:
      send(AUDIO_UPDATE_TRACK_INDEXES, channel, value.text);
      return true;
    case UI_scan_files_finished:
      send(AUDIO_SCAN_FILES_FINISHED, channel, value.text);
      return true;
    case UI_tags_to_read_number:
      send(AUDIO_TAGS_TO_READ, channel, value.text);
      return true;
    case UI_extend_browser:
      send(AUDIO_EXTEND_BROWSER, channel, 0);
      return true;
    case UI_shift_cue_panel:
      send(AUDIO_SHIFT_CUE_PANEL, channel, value.kind == CV_decrement ? -1 : 1);
      return true;
    case UI_midi_signal:
      send(AUDIO_MIDI_SIGNAL, 0, 0);
      return true;
    case UI_midi_status:
      emit send_error(DJERROR_CONTROLLER, 0, QVariant::fromValue(UIDJError{1, value.text, 20, 0}));
      return true;
    default:
      return false;
  }
}

}  // namespace dj::audio
