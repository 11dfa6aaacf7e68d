/*
 * Reads and writes the keyboard shortcut file and supplies the built-in shortcuts. Reading keeps a
 * binding's original texts beside the parsed key, action, channel and value; writing parses those
 * texts again and reuses them only while they still give the same result. readKeyboardFile gathers
 * into a list of its own and appends it at the end, while writeKeyboardFile has the whole text
 * built in memory before it opens the file.
 */
#include "app/keyboardfile.h"

#include <QFile>
#include <QKeySequence>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "app/folders.h"
#include "app/xmllimits.h"

namespace dj {

namespace {

// A key Qt does not know reads as no key, and so does a list of keys: a
// shortcut is one key with its modifiers.
QKeySequence keyFromName(const QString& name) {
  if (name.isEmpty()) return QKeySequence();
  const QKeySequence key = QKeySequence::fromString(name, QKeySequence::PortableText);
  // A comma-separated text gives several keys: "Ctrl+A, Ctrl+B" has a count of 2 and is refused.
  // The count is tested first because key[0] needs at least one key.
  if (key.count() != 1 || key[0].key() == Qt::Key_unknown || key[0].key() == 0)
    return QKeySequence();
  return key;
}

// The texts a binding is written with: the file's own while the binding is
// as read from them, so that a save changes no text that was not edited.
QString nameText(const keyboard_binding& binding) {
  // An unknown name gives an empty key. While the binding still has no key the two match, and the
  // unknown name is written back unchanged.
  if (!binding.fileName.isEmpty() && keyFromName(binding.fileName) == binding.key)
    return binding.fileName;
  return binding.key.toString(QKeySequence::PortableText);
}

QString actionText(const keyboard_binding& binding) {
  UIActionEnum action = UI_nothing;
  int channel = 0;
  control_value value;
  // The value is compared here although the binding's operator== leaves it out: a change of the
  // value alone must reach the file.
  if (!binding.fileAction.isEmpty() &&
      parseBindingText(binding.fileAction, &action, &channel, &value) && action == binding.action &&
      channel == binding.channel && sameControlValue(value, binding.value))
    return binding.fileAction;
  return keyboardBindingText(binding);
}

}  // namespace

KeyboardFolders KeyboardFolders::standard() { return {data_folder(), application_path()}; }

QString KeyboardFolders::userFile() const {
  return data + QStringLiteral("/keyboard/keyboard.xml");
}

QString KeyboardFolders::factoryFile() const {
  return application + QStringLiteral("/keyboard/keyboard.xml");
}

// Unlike userFile and factoryFile, which only join strings, this looks at the disk and may create
// the user's keyboard folder.
QString KeyboardFolders::path(bool forWriting) const {
  return keyboardFilePath(forWriting, data, application);
}

bool readKeyboardFile(const QString& path, QList<keyboard_binding>& list) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (file.size() > kMaxKeyboardFileBytes) return false;
  // The size may grow while it is read: never more than the limit.
  const QByteArray text = file.read(kMaxKeyboardFileBytes + 1);
  if (text.size() > kMaxKeyboardFileBytes) return false;

  QList<keyboard_binding> read;
  QXmlStreamReader xml(text);
  // Without namespace processing, an undeclared prefix is no error.
  xml.setNamespaceProcessing(false);
  if (!withinXmlLimits(text)) return false;
  int depth = 0;
  int children = 0;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement: {
        ++depth;
        // The root is at depth 1 and its children at 2; elements nested deeper are counted in
        // depth but not read.
        if (depth != 2) break;
        if (++children > kMaxKeyboardFileMaps) return false;
        const QXmlStreamAttributes attributes = xml.attributes();
        keyboard_binding binding;
        binding.fileAction = attributes.value(QLatin1String("action")).toString();
        if (parseBindingText(binding.fileAction, &binding.action, &binding.channel,
                             &binding.value)) {
          binding.fileName = attributes.value(QLatin1String("name")).toString();
          binding.key = keyFromName(binding.fileName);
          read.append(binding);
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      default:
        break;
    }
  }
  if (xml.hasError()) return false;
  // Reached only after the whole text has parsed, so an error late in the file adds none of the
  // earlier bindings.
  list.append(read);
  return true;
}

QByteArray keyboardFileText(const QList<keyboard_binding>& list) {
  QByteArray text;
  QXmlStreamWriter xml(&text);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeDTD(QStringLiteral("<!DOCTYPE KeyboardML>"));
  xml.writeStartElement(QStringLiteral("keyboard"));
  for (const keyboard_binding& binding : list) {
    xml.writeEmptyElement(QStringLiteral("map"));
    xml.writeAttribute(QStringLiteral("name"), nameText(binding));
    xml.writeAttribute(QStringLiteral("action"), actionText(binding));
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  // The writer's formatting puts a line break before the document type.
  if (text.startsWith('\n')) text.remove(0, 1);
  return text;
}

bool writeKeyboardFile(const QString& path, const QList<keyboard_binding>& list) {
  const QByteArray text = keyboardFileText(list);
  // Unbuffered: a write that fails in a buffer's flush at commit would
  // still be renamed into place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  if (file.write(text) != text.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void loadDefaultKeyboardMap(QList<keyboard_binding>& list) {
  auto standard = [](QKeySequence::StandardKey key) {
    // The platform may bind several keys to a standard key, or none: the first is taken, and none
    // gives a binding without key.
    const QList<QKeySequence> bound = QKeySequence::keyBindings(key);
    return bound.isEmpty() ? QKeySequence() : bound.first();
  };
  auto make = [](const QKeySequence& key, UIActionEnum action, int channel, const char* value) {
    keyboard_binding binding;
    binding.key = key;
    binding.action = action;
    binding.channel = channel;
    binding.value = parse_control_value(QString::fromLatin1(value));
    return binding;
  };
  QList<keyboard_binding> builtIn = {
      make(QKeySequence(Qt::Key_Space), UI_BPM_tap, 0, "1"),
      make(standard(QKeySequence::MoveToPreviousLine), UI_arrow_pressed, 0, "-1"),
      make(standard(QKeySequence::MoveToNextLine), UI_arrow_pressed, 0, "+1"),
      make(standard(QKeySequence::MoveToPreviousChar), UI_arrow_pressed, 0, "-1"),
      make(standard(QKeySequence::MoveToNextChar), UI_arrow_pressed, 0, "+1"),
  };
  // The value runs on across the channels: digit 4 gives channel 1 with "4", digit 5 gives channel
  // 2 with "5".
  for (int digit = 1; digit <= 8; ++digit)
    builtIn.append(make(QKeySequence(Qt::Key(Qt::Key_0 + digit)), UI_toggle_crt_arranger_beat,
                        digit <= 4 ? 1 : 2, QByteArray::number(digit).constData()));
  // The comparison leaves the value out, so a listed binding with the same action, channel and key
  // keeps its own value and stops the built-in one.
  for (const keyboard_binding& binding : std::as_const(builtIn))
    if (!list.contains(binding)) list.prepend(binding);
}

}  // namespace dj
