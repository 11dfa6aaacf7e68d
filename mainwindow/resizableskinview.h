#pragma once

#include <memory>

#include "mainwindow/guiview.h"

namespace Ui {
class resizable_skin;
class deck1_panel_widget;
class deck2_panel_widget;
}  // namespace Ui

namespace dj::view {

// The main window of the built-in skin: frameless and resizable, laid out
// by the form "resizable_skin". The views find it by that object name. The
// constructor does not show it.
class resizable_skin_view : public GUIView {
  Q_OBJECT
 public:
  explicit resizable_skin_view(QWidget* parent = nullptr);
  ~resizable_skin_view() override;

  // The form's record, for the window's later forms and for tests.
  Ui::resizable_skin* form() const { return m_form.get(); }
  // The deck panel forms, built into the deck columns' placeholders.
  Ui::deck1_panel_widget* deck1Panel() const { return m_deck1Panel.get(); }
  Ui::deck2_panel_widget* deck2Panel() const { return m_deck2Panel.get(); }

 protected:
  // Tells the views the new size (send_resize_event), after every resize.
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<Ui::resizable_skin> m_form;
  std::unique_ptr<Ui::deck1_panel_widget> m_deck1Panel;
  std::unique_ptr<Ui::deck2_panel_widget> m_deck2Panel;
};

}  // namespace dj::view
