#include "mainwindow/resizableskinview.h"

#include <QCloseEvent>
#include <QIcon>

namespace dj::view {

resizable_skin_view::resizable_skin_view(QWidget* parent) : GUIView(parent) {
  setObjectName(QStringLiteral("resizable_skin"));
  setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Orvato"));
  setWindowIcon(QIcon(QStringLiteral(":/main/res/orvato.svg")));
  setAutoFillBackground(true);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Qt::black);
  setPalette(dark);
}

resizable_skin_view::~resizable_skin_view() = default;

void resizable_skin_view::closeEvent(QCloseEvent* event) {
  event->ignore();
  emit send_ui_action(UI_close, 0, control_value());
}

}  // namespace dj::view
