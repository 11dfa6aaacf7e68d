#include "mainwindow/resizableskinview.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/catalogue/visuals.h"
#include "ui_deck1_panel_widget.h"
#include "ui_deck1_song_info_panel_widget.h"
#include "ui_deck2_panel_widget.h"
#include "ui_deck2_song_info_panel_widget.h"
#include "ui_effect_assign_panel2_widget.h"
#include "ui_effect_assign_panel_widget.h"
#include "ui_effect_double_slider1_panel2_widget.h"
#include "ui_effect_double_slider1_panel_widget.h"
#include "ui_effect_double_slider2_panel2_widget.h"
#include "ui_effect_double_slider2_panel_widget.h"
#include "ui_effect_double_slider3_panel2_widget.h"
#include "ui_effect_double_slider3_panel_widget.h"
#include "ui_effect_double_slider4_panel2_widget.h"
#include "ui_effect_double_slider4_panel_widget.h"
#include "ui_macro_fx_button_panel_deck1_widget.h"
#include "ui_macro_fx_button_panel_deck2_widget.h"
#include "ui_macro_fx_panel_deck1_widget.h"
#include "ui_macro_fx_panel_deck2_widget.h"
#include "ui_resizable_skin.h"

namespace dj::view {

namespace {

// The deck row's height with the extended browser on, and the width limit
// the deck row gets with it (the form's own is the toolkit's largest).
constexpr int kExtendedDeckRowHeight = 210;
constexpr int kDeckRowMaxWidth = 62000;

}  // namespace

resizable_skin_view::resizable_skin_view(QWidget* parent)
    : GUIView(parent),
      m_form(std::make_unique<Ui::resizable_skin>()),
      m_deck1Panel(std::make_unique<Ui::deck1_panel_widget>()),
      m_deck2Panel(std::make_unique<Ui::deck2_panel_widget>()),
      m_deck1SongInfo(std::make_unique<Ui::deck1_song_info_panel_widget>()),
      m_deck2SongInfo(std::make_unique<Ui::deck2_song_info_panel_widget>()),
      m_deck1Slider1(std::make_unique<Ui::effect_double_slider1_panel_widget>()),
      m_deck1Slider2(std::make_unique<Ui::effect_double_slider2_panel_widget>()),
      m_deck1Slider3(std::make_unique<Ui::effect_double_slider3_panel_widget>()),
      m_deck1Slider4(std::make_unique<Ui::effect_double_slider4_panel_widget>()),
      m_deck1Assign(std::make_unique<Ui::effect_assign_panel_widget>()),
      m_deck1MacroKnob(std::make_unique<Ui::macro_fx_panel_deck1_widget>()),
      m_deck1MacroButton(std::make_unique<Ui::macro_fx_button_panel_deck1_widget>()),
      m_deck2Slider1(std::make_unique<Ui::effect_double_slider1_panel2_widget>()),
      m_deck2Slider2(std::make_unique<Ui::effect_double_slider2_panel2_widget>()),
      m_deck2Slider3(std::make_unique<Ui::effect_double_slider3_panel2_widget>()),
      m_deck2Slider4(std::make_unique<Ui::effect_double_slider4_panel2_widget>()),
      m_deck2Assign(std::make_unique<Ui::effect_assign_panel2_widget>()),
      m_deck2MacroKnob(std::make_unique<Ui::macro_fx_panel_deck2_widget>()),
      m_deck2MacroButton(std::make_unique<Ui::macro_fx_button_panel_deck2_widget>()) {
  Ui::resizable_skin& f = *m_form;
  // The form names the window first: every element looks for that name
  // while it is built.
  f.setupUi(this);
  // The panels shown at start are the ones their forms show, whatever was
  // stored at the last shutdown.
  visible_panels.clear();

  // The other forms go into the placeholders, which are in the window by
  // now, so their elements find it too.
  m_deck1Panel->setupUi(f.Deck1_subwidget);
  m_deck2Panel->setupUi(f.Deck2_subwidget);
  m_deck1SongInfo->setupUi(f.deck1_song_info);
  m_deck2SongInfo->setupUi(f.deck2_song_info);
  m_deck1Slider1->setupUi(f.double_slider1_frame);
  m_deck1Slider2->setupUi(f.double_slider2_frame);
  m_deck1Slider3->setupUi(f.double_slider3_frame);
  m_deck1Slider4->setupUi(f.double_slider4_frame);
  m_deck1Assign->setupUi(f.assign_frame_A);
  m_deck1MacroKnob->setupUi(f.macro_fx_knob_frame);
  m_deck1MacroButton->setupUi(f.macro_fx_frame_deck1);
  registerPanels({m_deck1Slider1->panel1_empty, m_deck1Slider2->panel1_empty,
                  m_deck1Slider3->panel1_empty, m_deck1Slider4->panel1_empty,
                  m_deck1Slider1->panel1_slider, m_deck1Slider2->panel1_slider,
                  m_deck1Slider3->panel1_slider, m_deck1Slider4->panel1_slider,
                  m_deck1Assign->panel1_assign, m_deck1Assign->panel2_assign});
  registerPanels({m_deck1MacroKnob->macro_fx_disabled_panel,
                  m_deck1MacroKnob->macro_fx_enabled_panel, m_deck1MacroButton->panel1_macrofx,
                  m_deck1MacroButton->panel2_macrofx});

  m_deck2Slider1->setupUi(f.double_slider1_frame2);
  m_deck2Slider2->setupUi(f.double_slider2_frame2);
  m_deck2Slider3->setupUi(f.double_slider3_frame2);
  m_deck2Slider4->setupUi(f.double_slider4_frame2);
  m_deck2Assign->setupUi(f.assign_frame_B);
  m_deck2MacroKnob->setupUi(f.macro_fx_knob_frame2);
  m_deck2MacroButton->setupUi(f.macro_fx_frame_deck2);
  registerPanels({m_deck2Slider1->panel1_empty, m_deck2Slider2->panel1_empty,
                  m_deck2Slider3->panel1_empty, m_deck2Slider4->panel1_empty,
                  m_deck2Slider1->panel1_slider, m_deck2Slider2->panel1_slider,
                  m_deck2Slider3->panel1_slider, m_deck2Slider4->panel1_slider,
                  m_deck2Assign->panel1_assign, m_deck2Assign->panel2_assign});
  registerPanels({m_deck2MacroKnob->macro_fx_disabled_panel,
                  m_deck2MacroKnob->macro_fx_enabled_panel, m_deck2MacroButton->panel1_macrofx,
                  m_deck2MacroButton->panel2_macrofx});
  registerPanels(
      {m_deck1Panel->deck, m_deck1Panel->arranger, m_deck1Panel->sampler, m_deck1Panel->input});
  registerPanels(
      {m_deck2Panel->deck, m_deck2Panel->arranger, m_deck2Panel->sampler, m_deck2Panel->input});
  registerPanels({m_deck1SongInfo->song_info, m_deck1SongInfo->beatgrid_edit});
  registerPanels({m_deck2SongInfo->song_info, m_deck2SongInfo->beatgrid_edit});

  // Each waveform feeds its deck's two rows of beat arrows.
  f.rhythm_deck1->beat_arrows[0] = {f.cbg_deck1_A, f.cbg_deck1_B};
  f.rhythm_deck2->beat_arrows[1] = {f.cbg_deck2_A, f.cbg_deck2_B};

  f.deck1_rhythm_color_vertical->hide();
  f.deck2_rhythm_color_vertical->hide();
  f.horizontalLayout_15->setSpacing(7);
  f.horizontalLayout_15->setContentsMargins(7, 0, 0, 0);
  f.horizontalLayout_19->setSpacing(7);
  f.horizontalLayout_19->setContentsMargins(0, 0, 7, 0);
  QPalette black = palette();
  black.setColor(QPalette::Window, QColor(0, 0, 0));
  setPalette(black);

  app_settings_changed(Settings_Keyboard);
  completeStatusBar();
  f.mac_tool_box->hide();
  f.windows_tool_box->show();
  setWindowTitle(QStringLiteral("Orvato 40"));
  if (const QScreen* where = screen()) setGeometry(where->availableGeometry());
}

resizable_skin_view::~resizable_skin_view() = default;

// From the left: the progress bar with the alert text over it, taking the
// free width, then the total information at the right.
void resizable_skin_view::completeStatusBar() {
  QStatusBar* bar = m_form->statusBar;
  auto* total = new textzone_total_info(bar);
  total->setMaximumWidth(QWIDGETSIZE_MAX);
  bar->addPermanentWidget(total, 0);

  auto* progress = new progress_visual(bar);
  auto* row = new QHBoxLayout(progress);
  row->setContentsMargins(0, 0, 0, 0);
  progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  progress->setMaximumWidth(QWIDGETSIZE_MAX);

  auto* alert = new textzone_alert(progress);
  row->addWidget(alert);
  alert->move(0, 0);
  alert->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  alert->setMaximumWidth(QWIDGETSIZE_MAX);

  bar->insertWidget(0, progress, 2);
}

void resizable_skin_view::received_audio_property_changed(AUDIOEnum property, int channel,
                                                          QVariant value) {
  if (property == AUDIO_EXTEND_BROWSER) {
    switchExtendedBrowser();
    return;
  }
  GUIView::received_audio_property_changed(property, channel, value);
}

// On: the deck panels, the crossfader and the equaliser go, and the deck
// row is held to 210 pixels, so the library below gets the room. Off: they
// come back, and the row and the centre column may grow to the height the
// centre column had when the browser was extended.
void resizable_skin_view::switchExtendedBrowser() {
  Ui::resizable_skin& f = *m_form;
  if (!extended_browser) {
    extended_browser = true;
    f.Deck1_subwidget->hide();
    f.Deck2_subwidget->hide();
    saved_central_height = f.central_widget->height();
    f.crossfader_frame->hide();
    f.equalizer_widget->hide();
    f.central_widget->setMaximumSize(f.central_widget->width(), kExtendedDeckRowHeight);
    f.all_deck_widget->setMaximumSize(kDeckRowMaxWidth, kExtendedDeckRowHeight);
    return;
  }
  extended_browser = false;
  f.central_widget->setMaximumSize(f.central_widget->width(), saved_central_height);
  // The deck columns lay out once, with everything back in place.
  f.Deck1_widget->layout()->setEnabled(false);
  f.Deck2_widget->layout()->setEnabled(false);
  f.Deck1_subwidget->show();
  f.Deck2_subwidget->show();
  f.all_deck_widget->setMaximumSize(kDeckRowMaxWidth, saved_central_height);
  f.crossfader_frame->show();
  f.equalizer_widget->show();
  f.Deck1_widget->layout()->setEnabled(true);
  f.Deck2_widget->layout()->setEnabled(true);
}

void resizable_skin_view::resizeEvent(QResizeEvent* event) {
  GUIView::resizeEvent(event);
  emit send_resize_event(event->size().width(), event->size().height());
}

void resizable_skin_view::showEvent(QShowEvent* event) {
  GUIView::showEvent(event);
  // A restore by the window manager arrives as a spontaneous show.
  if (isVisible() && !event->spontaneous()) emit send_ui_action(UI_refresh_ui, 0, control_value());
}

}  // namespace dj::view
