#pragma once

#include <memory>

#include "app/settingspanel.h"

namespace Ui {
class settings_about;
}

namespace dj {

namespace common {
class updateChecker;
}

// The about page: the logo, the version, the licence texts of the libraries
// the program uses, and the update controls: a button that checks for a
// newer version, the offer of one, and its download with a progress bar.
// The update checker does the work; the page shows what it reports. Ok is
// disabled while a download runs.
class settings_about : public settings_panel {
  Q_OBJECT
 public:
  // checker may be null: the update buttons then do nothing. The checker
  // belongs to the application, which links the pages, so the page reaches
  // it through its meta-object only.
  explicit settings_about(common::updateChecker* checker, QWidget* parent = nullptr);
  ~settings_about() override;

  bool apply_settings() override;
  void cancel_settings() override;

 signals:
  void set_apply_button_enable(bool enable);

 public slots:
  // The checker found a newer version; it is offered at the next check.
  void show_update_button(QString version);
  // The package has been downloaded.
  void hide_update_button();
  void get_update();
  void check_update();
  void update_progress_bar(qint64 done, qint64 total);
  void error_received(QString message);

 private slots:
  // The end of a check this page asked for.
  void checkFinished(bool ok);

 private:
  // kind 0: one "Ok" button, false; kind 1: "Yes" and "No", true for "Yes".
  bool show_message(const QString& title, const QString& text, int kind);
  void backToIdle();

  std::unique_ptr<Ui::settings_about> m_form;
  QObject* m_checker;  // not owned
  QString m_messageStyle;
  QString m_versionText;
  bool m_checking = false;  // a check this page started is running
};

}  // namespace dj
