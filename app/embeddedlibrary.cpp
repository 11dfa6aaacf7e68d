#include "app/embeddedlibrary.h"

#include <dlfcn.h>

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/system/privatefolder.h"

namespace dj {

namespace {

QString folder() {
  // The runtime folder is the user's own (Qt checks its owner and mode, or
  // makes a private one under the temporary folder).
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/Orvato 40";
}

}  // namespace

EmbeddedLibrary::EmbeddedLibrary(const char* resourcePath, Load load) {
  const QString resource = QString::fromUtf8(resourcePath);
  QFile source(resource);
  if (!source.open(QIODevice::ReadOnly)) return;
  const QByteArray content = source.readAll();
  source.close();

  const QString dir = folder();
  if (!platform::ensure_private_folder(dir)) return;
  filePath = dir + "/" + resource.section('/', -1);

  bool reuse = false;
  if (platform::is_own_regular_file(filePath)) {
    QFile existing(filePath);
    reuse = existing.open(QIODevice::ReadOnly) && existing.readAll() == content;
  }
  if (!reuse) {
    // A changed copy is replaced by the rename; anything else standing there
    // (a link) goes first, so nothing is ever written through it.
    if (!platform::is_own_regular_file(filePath)) QFile::remove(filePath);
    if (!writeCopy(content)) return;
  }
  written = true;
  if (load == Load::Later) {
    writtenOnly = true;
    return;
  }

  handle = ::dlopen(QFile::encodeName(filePath).constData(), RTLD_NOW | RTLD_LOCAL);
  loaded = handle != nullptr;
  loadedAtConstruction = loaded;
}

EmbeddedLibrary::~EmbeddedLibrary() {
  if (!loadedAtConstruction && !writtenOnly) return;
  if (loaded) free();
  if (removeFile) QFile::remove(filePath);
  filePath.clear();
}

bool EmbeddedLibrary::writeCopy(const QByteArray& content) {
  QSaveFile file(filePath);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (file.write(content) != content.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool EmbeddedLibrary::free() {
  if (!loaded) return false;
  ::dlclose(handle);
  handle = nullptr;
  loaded = false;
  return true;
}

void* EmbeddedLibrary::resolve(const char* name) const {
  if (!loaded) return nullptr;
  return ::dlsym(handle, name);
}

}  // namespace dj
