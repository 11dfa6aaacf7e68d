#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

namespace dj {

// One push button of a warning box, created in the order given.
struct WarningBoxButton {
  QString text;
  QMessageBox::ButtonRole role;
};

// What a warning box shows. Each caller passes its own texts and style
// sheets, already translated.
struct WarningBoxSpec {
  QString title;
  QString text;
  QString informativeText;  // none when empty
  QList<WarningBoxButton> buttons;
  int defaultButton = 0;  // index into buttons, -1 for none
  int escapeButton = -1;  // index into buttons, -1 for none
  QString buttonStyleSheet;
  QString boxStyleSheet;
};

// Builds the program's dark warning box: the warning sign as its icon, the
// buttons with their sheet and, as their minimum size, the size of the
// dialog button picture. The caller runs it through
// MessageBoxProvider::exec and reads clickedButton(): a box closed without
// a button pressed has none.
std::unique_ptr<QMessageBox> makeWarningBox(QWidget* parent, const WarningBoxSpec& spec);

// Shows such a box through MessageBoxProvider::exec: whether the button
// pressed has the accept role (false when none was pressed). While it
// waits, *showing (when given) points at the box, so that another part
// of the program can close it unanswered.
bool warningBoxAccepted(QWidget* parent, const WarningBoxSpec& spec,
                        QPointer<QMessageBox>* showing = nullptr);

// The dialog buttons' picture, whose size is the buttons' minimum size.
inline constexpr const char* kDialogButtonImage = ":/closeDialog/res/btn_normal.png";
inline constexpr const char* kWarningSignImage = ":/closeDialog/res/warning_sign.png";

}  // namespace dj
