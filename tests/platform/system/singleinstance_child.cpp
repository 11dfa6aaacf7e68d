// A program that starts as the first or second instance of the test's
// installation and says on standard output what happened.
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/folders.h"
#include "platform/system/singleapplication.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The key comes from the data folder, which needs an application object
  // only for the factory path; the home decides it.
  const QString key = SingleApplication::keyForFolder(dj::data_folder());
  SingleApplication app(argc, argv, key);
  if (app.isRunning()) {
    const bool sent = app.sendMessage("raise", 5000);
    std::printf("sent:%d\n", sent ? 1 : 0);
    std::fflush(stdout);
    return 0;
  }
  QWidget window;
  window.show();
  app.setActivationWindow(&window);
  QObject::connect(&app, &SingleApplication::messageReceived, [&](const QString& message) {
    std::printf("got:%s\n", qPrintable(message));
    std::fflush(stdout);
    QTimer::singleShot(0, &app, &QApplication::quit);
  });
  QTimer::singleShot(20000, &app, [] { std::exit(9); });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
