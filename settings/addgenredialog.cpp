/*
 * Asks for a genre name and a colour and hands both back through the dialog's getters. The colour
 * button opens a picker whose accepted choice is stored and shown as a swatch; Ok runs the
 * overridden accept(), which closes the dialog only for a usable name and otherwise shows a
 * message. Callers should read the values after the dialog was accepted.
 */
#include "settings/addgenredialog.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "app/messageboxprovider.h"

namespace {

const char* const kButtonStyle =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}QPushButton::menu-indicator{background: "
    "transparent;}QPushButton { height:23; width: 75;}";

// Numbers are not genres: "0", "12", "-3" are refused, "00" is not (it
// converts to 0 but is not "0").
bool isGenreName(const QString& name) {
  // An empty name has to be refused here, as toInt would give 0 for it and let it pass below.
  if (name.isEmpty() || name == QLatin1String("0")) return false;
  bool ok = false;
  // toInt gives 0 for text that is no number, so "House" passes while "12" gives 12 and is
  // refused.
  return name.toInt(&ok, 10) == 0;
}

}  // namespace

AddGenreDialog::AddGenreDialog(QWidget* parent)
    : QDialog(parent),
      m_color(Qt::red),
      m_nameEdit(new QLineEdit(this)),
      m_colorButton(new QPushButton(this)),
      m_okButton(new QPushButton(tr("Ok"), this)) {
  m_nameEdit->setObjectName("lineEditGenre");
  m_nameEdit->setMinimumWidth(100);
  m_colorButton->setObjectName("btnGenreColor");
  m_colorButton->setStyleSheet(QStringLiteral("QPushButton { background-color: red;}"));
  m_okButton->setObjectName("btnOk");
  m_okButton->setStyleSheet(QString::fromLatin1(kButtonStyle));
  auto* layout = new QHBoxLayout;
  layout->addWidget(m_nameEdit);
  layout->addWidget(m_colorButton);
  layout->addWidget(m_okButton);
  setLayout(layout);
  connect(m_colorButton, &QPushButton::clicked, this, &AddGenreDialog::SelectColor);
  connect(m_okButton, &QPushButton::clicked, this, &AddGenreDialog::accept);
}

void AddGenreDialog::SelectColor() {
  setWindowIcon(QIcon(QStringLiteral(":/main/res/orvato.svg")));
  // The picker starts at red each time, not at the colour chosen before.
  QColorDialog dialog{QColor(Qt::red)};
  // A cancelled picker keeps the colour the genre had.
  if (dj::MessageBoxProvider::execDialog(dialog) != QDialog::Accepted) return;
  m_color = dialog.currentColor();
  QPixmap swatch(m_colorButton->size());
  swatch.fill(m_color);
  m_colorButton->setIcon(QIcon(swatch));
}

void AddGenreDialog::accept() {
  // Stored before the check, so genreName() also returns a refused text while the dialog stays
  // open.
  m_genreName = m_nameEdit->text().trimmed();
  if (isGenreName(m_genreName)) {
    QDialog::accept();
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, tr("Add Genre"), tr("Enter a valid genre name first!"),
                  QMessageBox::Ok, this);
  box.setStyleSheet(QStringLiteral("QDialog {background:#000000;}"));
  box.button(QMessageBox::Ok)->setStyleSheet(QString::fromLatin1(kButtonStyle));
  dj::MessageBoxProvider::exec(box);
}
