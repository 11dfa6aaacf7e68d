/*
 * Holds the shared list of shortcuts, and works out the shortcut file's path and a binding's text
 * for the code that needs them.
 */
#include "app/keyboardbindings.h"

#include <QDir>
#include <QFileInfo>

#include "app/folders.h"

namespace dj {

QList<keyboard_binding> keyboardMappingStore;

namespace {
const QString kKeyboardFile = QStringLiteral("/keyboard/keyboard.xml");
}

QString keyboardFilePath(bool forWriting, const QString& dataFolder,
                         const QString& applicationFolder) {
  // Runs for reads as well as writes; a failure is ignored.
  QDir().mkpath(dataFolder + QStringLiteral("/keyboard"));
  const QString user = dataFolder + kKeyboardFile;
  if (forWriting || QFileInfo::exists(user)) return user;
  const QString factory = applicationFolder + kKeyboardFile;
  // With neither file there the user's path comes back, so the result may name a file that does
  // not exist.
  return QFileInfo::exists(factory) ? factory : user;
}

QString keyboardFilePath(bool forWriting) {
  return keyboardFilePath(forWriting, data_folder(), application_path());
}

QString keyboardBindingText(const keyboard_binding& binding) {
  return bindingText(binding.action, binding.channel, binding.value);
}

}  // namespace dj
