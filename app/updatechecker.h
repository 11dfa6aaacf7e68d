#pragma once

#include <QWidget>

namespace dj::common {

// Asks the update server whether a newer version of the program exists and
// fetches its installer on request. Never shown.
class updateChecker : public QWidget {
  Q_OBJECT
 public:
  explicit updateChecker(QWidget* parent = nullptr);
  ~updateChecker() override;

 signals:
  void new_version_found(QString version);
  void setup_downloaded(QString path);
  void transfer_progress(qint64 done, qint64 total);
  void send_error(QString message);

 public slots:
  // Starts the version check.
  void get_new_version();
};

}  // namespace dj::common
