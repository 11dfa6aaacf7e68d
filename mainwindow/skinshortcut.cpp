/*
 * Passes the constructor's arguments straight on to QShortcut; the pressed flag and the bindings
 * keep their in-class defaults.
 */
#include "mainwindow/skinshortcut.h"

#include <QWidget>

namespace dj::view {

SkinShortcut::SkinShortcut(const QKeySequence& key, QWidget* parent, const char* member,
                           const char* ambiguousMember, Qt::ShortcutContext context)
    : QShortcut(key, parent, member, ambiguousMember, context) {}

}  // namespace dj::view
