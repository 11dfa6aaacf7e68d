#include <QWidget>

#include "app/folders.h"
#include "app/settingsmanager.h"
#include "app/splashscreen.h"
#include "platform/system/singleapplication.h"

int main(int argc, char* argv[]) {
  SingleApplication app(argc, argv, SingleApplication::keyForFolder(dj::data_folder()));
  dj::settings_manager::instance();
  if (app.isRunning()) {
    app.sendMessage(QString(), 5000);
    return 0;
  }
  QApplication::setApplicationVersion("2.0.84");

  dj::common::SplashScreen splash(nullptr, QPixmap(":/main/res/splashscreen.png"));
  splash.show();
  QApplication::processEvents();

  QWidget window;
  window.setObjectName("resizable_skin");
  window.setWindowTitle("Orvato");
  window.setWindowIcon(QIcon(":/main/res/orvato.svg"));
  window.resize(1024, 768);
  splash.finish(&window);
  window.show();
  app.setActivationWindow(&window);

  const int code = QApplication::exec();
  dj::settings_manager::instance()->save();
  return code;
}
