#pragma once

#include <memory>

#include "mainwindow/guiview.h"

namespace Ui {
class resizable_skin;
class deck1_panel_widget;
class deck2_panel_widget;
class deck1_song_info_panel_widget;
class deck2_song_info_panel_widget;
class effect_double_slider1_panel_widget;
class effect_double_slider2_panel_widget;
class effect_double_slider3_panel_widget;
class effect_double_slider4_panel_widget;
class effect_assign_panel_widget;
class macro_fx_panel_deck1_widget;
class macro_fx_button_panel_deck1_widget;
class effect_double_slider1_panel2_widget;
class effect_double_slider2_panel2_widget;
class effect_double_slider3_panel2_widget;
class effect_double_slider4_panel2_widget;
class effect_assign_panel2_widget;
class macro_fx_panel_deck2_widget;
class macro_fx_button_panel_deck2_widget;
}  // namespace Ui

class QResizeEvent;
class QShowEvent;

namespace dj::view {

// The main window of the built-in skin: frameless and resizable, laid out
// by the form "resizable_skin" with the other eighteen layout forms built
// into its placeholders. It registers their switchable panels, tells the
// views its size on every resize, asks the engine for its values when the
// program shows it, and switches the extended browser (the deck row cut to
// 210 pixels, the rest for the library). The constructor does not show it.
class resizable_skin_view : public GUIView {
  Q_OBJECT
 public:
  explicit resizable_skin_view(QWidget* parent = nullptr);
  // The form records go first, then the hub stores the visible panels.
  ~resizable_skin_view() override;

  // The form records, for the window's users and for tests.
  Ui::resizable_skin* form() const { return m_form.get(); }
  Ui::deck1_panel_widget* deck1Panel() const { return m_deck1Panel.get(); }
  Ui::deck2_panel_widget* deck2Panel() const { return m_deck2Panel.get(); }
  Ui::deck1_song_info_panel_widget* deck1SongInfo() const { return m_deck1SongInfo.get(); }
  Ui::deck2_song_info_panel_widget* deck2SongInfo() const { return m_deck2SongInfo.get(); }

  // Whether the extended browser layout is on.
  bool extendedBrowser() const { return extended_browser; }

 public slots:
  // Property 101 switches the extended browser and goes no further; every
  // other property goes to the hub.
  void received_audio_property_changed(dj::AUDIOEnum property, int channel,
                                       QVariant value) override;

 protected:
  // Tells the views the new size (send_resize_event), after every resize.
  void resizeEvent(QResizeEvent* event) override;
  // A show the program asked for (not a restore by the window manager)
  // asks the engine to send all its values again.
  void showEvent(QShowEvent* event) override;

 private:
  void completeStatusBar();
  void switchExtendedBrowser();

  std::unique_ptr<Ui::resizable_skin> m_form;
  std::unique_ptr<Ui::deck1_panel_widget> m_deck1Panel;
  std::unique_ptr<Ui::deck2_panel_widget> m_deck2Panel;
  std::unique_ptr<Ui::deck1_song_info_panel_widget> m_deck1SongInfo;
  std::unique_ptr<Ui::deck2_song_info_panel_widget> m_deck2SongInfo;
  std::unique_ptr<Ui::effect_double_slider1_panel_widget> m_deck1Slider1;
  std::unique_ptr<Ui::effect_double_slider2_panel_widget> m_deck1Slider2;
  std::unique_ptr<Ui::effect_double_slider3_panel_widget> m_deck1Slider3;
  std::unique_ptr<Ui::effect_double_slider4_panel_widget> m_deck1Slider4;
  std::unique_ptr<Ui::effect_assign_panel_widget> m_deck1Assign;
  std::unique_ptr<Ui::macro_fx_panel_deck1_widget> m_deck1MacroKnob;
  std::unique_ptr<Ui::macro_fx_button_panel_deck1_widget> m_deck1MacroButton;
  std::unique_ptr<Ui::effect_double_slider1_panel2_widget> m_deck2Slider1;
  std::unique_ptr<Ui::effect_double_slider2_panel2_widget> m_deck2Slider2;
  std::unique_ptr<Ui::effect_double_slider3_panel2_widget> m_deck2Slider3;
  std::unique_ptr<Ui::effect_double_slider4_panel2_widget> m_deck2Slider4;
  std::unique_ptr<Ui::effect_assign_panel2_widget> m_deck2Assign;
  std::unique_ptr<Ui::macro_fx_panel_deck2_widget> m_deck2MacroKnob;
  std::unique_ptr<Ui::macro_fx_button_panel_deck2_widget> m_deck2MacroButton;

  // The centre column's height when the extended browser was switched on.
  int saved_central_height = 0;
  bool extended_browser = false;
};

}  // namespace dj::view
