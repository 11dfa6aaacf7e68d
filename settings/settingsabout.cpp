/*
 * Runs the about page and its update controls, which move between idle, checking, update offered
 * and downloading. Requests go to the checker by method name through its meta-object; its answers
 * come back through the slots here. m_versionText links the steps: it starts as the running
 * version, show_update_button replaces it, and checkFinished compares the two to decide whether
 * there is an update to offer. Applying or cancelling the page returns it to idle.
 */
#include "settings/settingsabout.h"

#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/updatechecker.h"
#include "app/warningbox.h"
#include "settings/settingsstyles.h"
#include "ui_settingsabout.h"

namespace dj {

namespace {

const QString kVersion = QStringLiteral(ORVATO_VERSION);

}  // namespace

settings_about::settings_about(common::updateChecker* checker, QWidget* parent)
    : settings_panel(Settings_About, parent), m_form(new Ui::settings_about) {
  m_form->setupUi(this);
  m_form->labelImage->setPixmap(QPixmap(QStringLiteral(":/about/res/logo.png")));
  m_form->labelImage->setScaledContents(true);
  // The version may come from the update server: never markup.
  m_form->labelVersion->setTextFormat(Qt::PlainText);
  m_form->labelVersion->setText(tr("Version: %1").arg(kVersion));
  m_form->updateButton->hide();
  m_form->progress_download->hide();
  connect(m_form->updateButton, &QPushButton::released, this, &settings_about::get_update);
  connect(m_form->check_update_button, &QPushButton::released, this, &settings_about::check_update);
  // The path is encoded as a URL and then escaped for HTML, because a folder name may contain a
  // character such as '&' that has a meaning in markup.
  const QString licences =
      QUrl::fromLocalFile(application_path() +
                          QStringLiteral("/Licenses/ThirdPartiesSoftware.html"))
          .toString(QUrl::FullyEncoded);
  m_form->labelThirdParty->setText(
      QStringLiteral("<a href=\"%1\">%2</a>")
          .arg(licences.toHtmlEscaped(), QStringLiteral("Third Parties Softwares")));
  m_checker = checker;
  // Connected by name because m_checker is a plain QObject pointer here; a wrong signature would
  // show up only at run time.
  if (m_checker) connect(m_checker, SIGNAL(check_finished(bool)), this, SLOT(checkFinished(bool)));
  m_messageStyle = QString::fromLatin1(settings_styles::kMessage);
  m_versionText = kVersion;
}

// Defined here, where the Ui class is complete, since unique_ptr needs the full type to delete the
// form.
settings_about::~settings_about() = default;

bool settings_about::show_message(const QString& title, const QString& text, int kind) {
  WarningBoxSpec spec;
  spec.title = title;
  spec.text = text;
  if (kind == 1)
    spec.buttons = {{tr("Yes"), QMessageBox::YesRole}, {tr("No"), QMessageBox::NoRole}};
  else
    spec.buttons = {{tr("Ok"), QMessageBox::AcceptRole}};
  spec.boxStyleSheet = m_messageStyle;
  std::unique_ptr<QMessageBox> box = makeWarningBox(this, spec);
  // The text can include a version or message handed in from outside, so it is shown literally.
  box->setTextFormat(Qt::PlainText);
  MessageBoxProvider::exec(*box);
  auto* clicked = box->clickedButton();
  // A box closed without a clicked button counts as "No".
  return kind == 1 && clicked && box->buttonRole(clicked) == QMessageBox::YesRole;
}

// Only stores the version; the controls change when checkFinished runs.
void settings_about::show_update_button(QString version) { m_versionText = version; }

void settings_about::hide_update_button() {
  m_form->labelVersion->setText(tr("Version: %1").arg(m_versionText));
  if (!m_form->updateButton->isHidden()) m_form->updateButton->hide();
  m_form->updateButton->setEnabled(true);
  if (!m_form->progress_download->isHidden()) m_form->progress_download->hide();
  m_form->check_update_button->show();
}

// Asks the server again; the answer comes with the checker's check_finished.
void settings_about::check_update() {
  if (!m_checker || m_checking) return;
  // Starts as true, so if the call cannot be made the check still goes ahead.
  bool serverSet = true;
  QMetaObject::invokeMethod(m_checker, "has_update_server", Q_RETURN_ARG(bool, serverSet));
  if (!serverSet) {
    show_message(tr("Orvato"), tr("No update server is set: updates cannot be checked."), 0);
    return;
  }
  // Set before the call, because the checker may answer during it, and checkFinished ignores an
  // answer while this is false.
  m_checking = true;
  m_form->check_update_button->setEnabled(false);
  QMetaObject::invokeMethod(m_checker, "get_new_version");
}

void settings_about::checkFinished(bool ok) {
  if (!m_checking) return;  // the start-up check, or one dropped by Ok or Cancel
  m_checking = false;
  m_form->check_update_button->setEnabled(true);
  if (!ok) {
    // An unchanged version means that no newer one was announced, so show_update_button has to
    // arrive before check_finished.
    show_message(tr("Orvato"), tr("The update server could not be reached."), 0);
  } else if (m_versionText == kVersion) {
    show_message(tr("Orvato"), tr("No new updates available."), 0);
  } else {
    m_form->check_update_button->hide();
    m_form->updateButton->show();
  }
}

void settings_about::get_update() {
  if (!m_checker) return;
  if (!show_message(tr("Orvato"),
                    tr("Are you sure you want to update to version %1 ?").arg(m_versionText), 1))
    return;
  // Stays false if the call fails, and the page then keeps offering the update instead of showing
  // a download that never began.
  bool started = false;
  QMetaObject::invokeMethod(m_checker, "download_setup", Q_RETURN_ARG(bool, started));
  if (!started) return;
  m_form->progress_download->setRange(0, 100);
  m_form->progress_download->setValue(0);
  m_form->progress_download->show();
  m_form->updateButton->setEnabled(false);
  emit set_apply_button_enable(false);
}

void settings_about::update_progress_bar(qint64 done, qint64 total) {
  QProgressBar* bar = m_form->progress_download;
  // The bar is visible only during a download, so progress that arrives after a cancel is ignored.
  if (bar->isHidden()) return;
  if (total <= 0) {
    bar->setRange(0, 0);  // size unknown: a busy bar
    return;
  }
  bar->setRange(0, 100);
  // Long double keeps every bit of a 64-bit size.
  const long double percent = std::trunc((long double)done * 100.0L / (long double)total);
  bar->setValue(int(std::clamp(percent, 0.0L, 100.0L)));
}

// The controls are reset before the message box opens, so the page is already usable again behind
// it. An empty message resets them without a box.
void settings_about::error_received(QString message) {
  if (!m_form->progress_download->isHidden()) {
    m_form->progress_download->setValue(0);
    m_form->progress_download->hide();
  }
  m_form->check_update_button->show();
  m_form->updateButton->setEnabled(true);
  m_form->updateButton->hide();
  emit set_apply_button_enable(true);
  if (!message.isEmpty()) show_message(tr("Error"), message, 0);
}

// Shared by apply and cancel. Clearing m_checking makes checkFinished drop an answer that still
// comes in from the cancelled check.
void settings_about::backToIdle() {
  if (m_checker) QMetaObject::invokeMethod(m_checker, "cancel_commands");
  m_checking = false;
  m_form->check_update_button->setEnabled(true);
  m_form->updateButton->setEnabled(true);
  m_form->updateButton->hide();
  m_form->check_update_button->show();
  m_form->progress_download->hide();
}

bool settings_about::apply_settings() {
  backToIdle();
  return true;
}

void settings_about::cancel_settings() {
  backToIdle();
  // get_update disabled the button for the download that has just been cancelled.
  emit set_apply_button_enable(true);
}

}  // namespace dj
