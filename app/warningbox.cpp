/*
 * Builds a styled message box from a spec and, for callers that need only a yes or no, runs it and
 * turns the pressed button's role into a bool. The box lives in a unique_ptr and owns its buttons.
 */
#include "app/warningbox.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPushButton>

#include "app/messageboxprovider.h"

namespace dj {

std::unique_ptr<QMessageBox> makeWarningBox(QWidget* parent, const WarningBoxSpec& spec) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(spec.title);
  box->setText(spec.text);
  if (!spec.informativeText.isEmpty()) box->setInformativeText(spec.informativeText);
  const QSize buttonSize = QPixmap(QString::fromLatin1(kDialogButtonImage)).size();
  QList<QPushButton*> buttons;
  for (const WarningBoxButton& b : spec.buttons) {
    auto* button = new QPushButton(b.text, box.get());
    // The sheet is set before sizeHint() is read, as its font and padding change the width the
    // text needs.
    button->setStyleSheet(spec.buttonStyleSheet);
    // Never narrower than its text: the box fits its width to its words,
    // and would squeeze a long answer ("Keep working in ...") to a part.
    button->setMinimumSize(buttonSize.expandedTo(QSize(button->sizeHint().width(), 0)));
    box->addButton(button, b.role);
    buttons.append(button);
  }
  // An index outside the list, -1 included, leaves the choice to QMessageBox.
  if (spec.defaultButton >= 0 && spec.defaultButton < buttons.size())
    box->setDefaultButton(buttons.at(spec.defaultButton));
  if (spec.escapeButton >= 0 && spec.escapeButton < buttons.size())
    box->setEscapeButton(buttons.at(spec.escapeButton));
  box->setIconPixmap(QPixmap(QString::fromLatin1(kWarningSignImage)));
  box->setStyleSheet(spec.boxStyleSheet);
  return box;
}

bool warningBoxAccepted(QWidget* parent, const WarningBoxSpec& spec,
                        QPointer<QMessageBox>* showing) {
  std::unique_ptr<QMessageBox> box = makeWarningBox(parent, spec);
  if (showing) *showing = box.get();
  MessageBoxProvider::exec(*box);
  // The caller's pointer is cleared while the box still exists; the clicked button belongs to the
  // box and is read before that goes.
  if (showing) showing->clear();
  QAbstractButton* clicked = box->clickedButton();
  return clicked && box->buttonRole(clicked) == QMessageBox::AcceptRole;
}

}  // namespace dj
