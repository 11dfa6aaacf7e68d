#pragma once

#include <QSplashScreen>

namespace dj::common {

// The start-up picture; the main controller writes each start-up step on it.
class SplashScreen : public QSplashScreen {
  Q_OBJECT
 public:
  SplashScreen(QWidget* parent, const QPixmap& picture, Qt::WindowFlags flags = {});
  ~SplashScreen() override;
};

}  // namespace dj::common
