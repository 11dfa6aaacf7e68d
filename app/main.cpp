#include <QApplication>
#include <QWidget>

#include "app/settingsmanager.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationVersion("2.0.84");
  dj::settings_manager::instance();

  QWidget window;
  window.setWindowTitle("Orvato");
  window.resize(1024, 768);
  window.show();

  const int code = QApplication::exec();
  dj::settings_manager::instance()->save();
  return code;
}
