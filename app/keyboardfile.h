#pragma once

#include <QList>
#include <QString>

#include "app/keyboardbindings.h"

namespace dj {

// The shortcut file ("KeyboardML"): a document type line, a "keyboard"
// root and one empty "map" element per binding, its key in Qt's portable
// text ("name") and its binding text ("action"):
//
//   <!DOCTYPE KeyboardML>
//   <keyboard>
//    <map name="Ctrl+A" action="chann=1  action=play_pause value=&quot;0&quot;"/>
//   </keyboard>

// Where the shortcut files live: the user's under data, the shipped one
// under application (each + "/keyboard/keyboard.xml").
struct KeyboardFolders {
  QString data;
  QString application;

  // The program's data and application folders.
  static KeyboardFolders standard();
  QString userFile() const;
  QString factoryFile() const;
  // keyboardFilePath over these folders.
  QString path(bool forWriting) const;
};

// Files larger than this, or with more children under the root, are not
// read: no shortcut list is that long.
inline constexpr qint64 kMaxKeyboardFileBytes = 1024 * 1024;
inline constexpr int kMaxKeyboardFileMaps = 10000;

// Appends the file's bindings to list. The root may have any name; each of
// its children whose "action" is a valid binding text becomes a binding,
// the others are passed over. A "name" that is not one key Qt knows gives
// a binding without key. Returns false, leaving list as it was, when the
// file cannot be opened, is not well-formed XML or is over the limits
// above or the XML limits (app/xmllimits.h); true otherwise, also when no
// child gave a binding. The document type is not read. Each binding keeps
// the "name" and "action" texts it was read from.
bool readKeyboardFile(const QString& path, QList<keyboard_binding>& list);

// Writes list, in order, to path through a temporary file that replaces
// the old one only once complete: a failed write leaves the old file
// whole. A binding whose key, or action, channel and value, are still
// those its file texts give is written with those texts. An empty list writes an empty "keyboard"
// element. UTF-8, no XML declaration, one blank of indent.
bool writeKeyboardFile(const QString& path, const QList<keyboard_binding>& list);
// The text writeKeyboardFile writes.
QByteArray keyboardFileText(const QList<keyboard_binding>& list);

// Puts the thirteen built-in shortcuts (Space taps the tempo, the arrows
// move in the browser, the digits 1 to 8 toggle the sequencers' beats) at
// the front of list, each unless an equal binding is already there. On an
// empty list the digit 8 comes first and Space last.
void loadDefaultKeyboardMap(QList<keyboard_binding>& list);

}  // namespace dj
