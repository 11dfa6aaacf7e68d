#pragma once

#include <QList>
#include <QShortcut>

#include "app/keyboardbindings.h"

namespace dj::view {

// One live keyboard shortcut of the main window: one key, and every
// binding of the shortcut list that uses it, in list order.
class SkinShortcut : public QShortcut {
  Q_OBJECT
 public:
  SkinShortcut(const QKeySequence& key, QWidget* parent, const char* member,
               const char* ambiguousMember, Qt::ShortcutContext context);

  // From the activation until a key release (or the window) releases it.
  bool pressed = false;
  // Copies of the bindings; each one's key is this shortcut's key.
  QList<keyboard_binding> bindings;
};

}  // namespace dj::view
