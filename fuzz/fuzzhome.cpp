/*
 * Gives the fuzz targets one throwaway home folder and one QApplication per process, with helpers
 * for placing an input and for failing. The first call to startApplication does the setup and
 * later calls return the stored path, so a target can call it for each input. writeInput calls it
 * too, so the home exists before a file is placed there.
 */
#include "fuzz/fuzzhome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/messageboxprovider.h"

namespace dj::fuzz {

QString startApplication() {
  static const QString home = [] {
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/orvato-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    const QByteArray root = made ? QByteArray(made) : QByteArray("/tmp");
    // Static because the exit handler captures nothing: std::atexit takes a plain function
    // pointer.
    static std::string removeAtExit;
    if (made) {
      removeAtExit = made;
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
      });
    }
    for (const char* sub : {"/Documents", "/.config", "/.local/share", "/.cache", "/run"})
      QDir().mkpath(QString::fromLocal8Bit(root + sub));
    // Qt expects the XDG runtime folder to be open to its owner alone and warns otherwise.
    QFile::setPermissions(QString::fromLocal8Bit(root + "/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root + "/Documents").constData(), 1);
    // Must be set before the QApplication below, whose constructor chooses the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "orvato-fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    MessageBoxProvider::setAnswerer([](QMessageBox&) { return int(QMessageBox::Ok); });
    MessageBoxProvider::setDialogAnswerer([](QDialog&) { return int(QDialog::Rejected); });
    return QString::fromLocal8Bit(root);
  }();
  return home;
}

QString writeInput(const QString& name, const uint8_t* data, size_t size) {
  const QString path = startApplication() + "/" + name;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
    // The target would read nothing, input after input, and look fine.
    std::fprintf(stderr, "cannot write the input to %s\n", qPrintable(path));
    std::abort();
  }
  return path;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace dj::fuzz
