#include "browser/views/iconbutton.h"

IconButton::IconButton(const QString& normal, const QString& disabled, const QString& hover,
                       const QString& pressed, QWidget* parent)
    : QToolButton(parent) {
  // A button made without images (the automix button, drawn by its panel)
  // has no file to read.
  if (!normal.isEmpty()) normalImage.load(normal);
  setStyleSheet("QToolButton {border-image:url(" + normal +
                ");}QToolButton:disabled {border-image:url(" + disabled +
                ");}QToolButton:hover {border-image:url(" + hover +
                ");}QToolButton:pressed {border-image:url(" + pressed +
                ");}QToolButton::menu-indicator{background: transparent;}");
}
