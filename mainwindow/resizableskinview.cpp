#include "mainwindow/resizableskinview.h"

#include <QIcon>
#include <QResizeEvent>

#include "ui_deck1_panel_widget.h"
#include "ui_deck2_panel_widget.h"
#include "ui_resizable_skin.h"

namespace dj::view {

resizable_skin_view::resizable_skin_view(QWidget* parent)
    : GUIView(parent),
      m_form(std::make_unique<Ui::resizable_skin>()),
      m_deck1Panel(std::make_unique<Ui::deck1_panel_widget>()),
      m_deck2Panel(std::make_unique<Ui::deck2_panel_widget>()) {
  // The name comes first: every element looks for it while it is built.
  setObjectName(QStringLiteral("resizable_skin"));
  setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Orvato"));
  setWindowIcon(QIcon(QStringLiteral(":/main/res/orvato.svg")));
  setAutoFillBackground(true);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Qt::black);
  setPalette(dark);
  m_form->setupUi(this);
  // The forms built into the placeholders, once the placeholders sit in
  // the window, so their elements find it.
  m_deck1Panel->setupUi(m_form->Deck1_subwidget);
  m_deck2Panel->setupUi(m_form->Deck2_subwidget);
}

resizable_skin_view::~resizable_skin_view() = default;

void resizable_skin_view::resizeEvent(QResizeEvent* event) {
  GUIView::resizeEvent(event);
  emit send_resize_event(event->size().width(), event->size().height());
}

}  // namespace dj::view
