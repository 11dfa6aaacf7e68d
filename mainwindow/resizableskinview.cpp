#include "mainwindow/resizableskinview.h"

#include <QIcon>
#include <QResizeEvent>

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

void resizable_skin_view::resizeEvent(QResizeEvent* event) {
  GUIView::resizeEvent(event);
  emit send_resize_event(event->size().width(), event->size().height());
}

}  // namespace dj::view
