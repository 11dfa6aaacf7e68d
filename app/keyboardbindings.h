#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include "app/bindingtext.h"
#include "app/controlvalue.h"
#include "app/uiactions.h"

namespace dj {

// One keyboard shortcut: a key with its modifiers, bound to an action with
// its channel and value.
struct keyboard_binding {
  UIActionEnum action = UI_nothing;
  int channel = 0;
  control_value value;
  QKeySequence key;  // may be empty: such a binding has no live shortcut
  // The "name" and "action" texts the shortcut file held, written back as
  // they were while the key, or the action, channel and value, are as
  // read from them.
  QString fileName;
  QString fileAction;

  // The value takes no part: two bindings of one action, channel and key
  // are the same shortcut.
  bool operator==(const keyboard_binding& other) const {
    return action == other.action && channel == other.channel && key == other.key;
  }
};

// The keyboard shortcuts, in the order the hardware page shows them; the
// main window rebuilds its live shortcuts from it. GUI thread only.
extern QList<keyboard_binding> keyboardMappingStore;

// The shortcut file. Writing always goes to the user's file,
// dataFolder + "/keyboard/keyboard.xml"; reading takes the factory copy,
// applicationFolder + "/keyboard/keyboard.xml", when the user has no file
// and the copy exists. The user's folder is created when missing.
QString keyboardFilePath(bool forWriting, const QString& dataFolder,
                         const QString& applicationFolder);
// The same under the program's data and application folders.
QString keyboardFilePath(bool forWriting);

// The binding's text as the shortcut file and the page keep it:
//   chann=1  action=play_pause value="0"
// It reads back with parseBindingText.
QString keyboardBindingText(const keyboard_binding& binding);

}  // namespace dj
