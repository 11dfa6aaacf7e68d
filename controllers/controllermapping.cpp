/*
 * Moves one controller's mapping between an XML file and memory. Loading fills the control table
 * first, then resolves each map element against it by name and puts the resulting bindings in the
 * shared store. Writing goes the other way and builds the complete XML in memory before the target
 * file is touched. HID devices carry report attributes where MIDI devices carry message templates,
 * and both directions branch on that flag. The copies taken on load and save are what change
 * detection and reverting work against.
 */
#include "controllers/controllermapping.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "controllers/actionstring.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingstore.h"

namespace dj {

namespace {

const QString kYes = QStringLiteral("yes");

QString attr(const QDomElement& e, const char* name) { return e.attribute(QLatin1String(name)); }

// Hexadecimal; fallback when missing, unreadable when the text is no number.
int hexAttr(const QDomElement& e, const char* name, const char* fallback, int unreadable = 0) {
  // A missing attribute and a bad one differ: without "max" the fallback "7F" gives 127, while
  // "zz" or an empty value gives unreadable.
  const QString text = e.attribute(QLatin1String(name), QLatin1String(fallback)).trimmed();
  bool ok = false;
  const int value = text.toInt(&ok, 16);
  return ok ? value : unreadable;
}

bool yes(const QDomElement& e, const char* name) { return attr(e, name).trimmed() == kYes; }

// HID report attributes, each kept only when it reads as a decimal number.
void readReport(const QDomElement& e, HidMessage* report) {
  bool ok = false;
  int value = attr(e, "rid").trimmed().toInt(&ok, 10);
  if (ok) report->setReportId(value);
  value = attr(e, "report-length").trimmed().toInt(&ok, 10);
  if (ok) report->setReportLength(value);
  value = attr(e, "bit-offset").trimmed().toInt(&ok, 10);
  if (ok) report->setBitOffset(value);
  value = attr(e, "message-length").trimmed().toInt(&ok, 10);
  if (ok) report->setMessageLength(value);
}

// Searches all levels below e, not just its children. The result is a null element when nothing is
// found, so callers test isNull().
QDomElement firstDescendant(const QDomElement& e, const char* tag) {
  const QDomNodeList list = e.elementsByTagName(QLatin1String(tag));
  return list.isEmpty() ? QDomElement() : list.at(0).toElement();
}

QString hex(int value) { return QString::number(value, 16); }

// Steps 127 and 64 give "7f-40", the form readControl() splits at the dash.
QString hexPair(int step, int far) { return hex(step) + QLatin1Char('-') + hex(far); }

// XML 1.0 cannot carry most control characters, not even escaped: a name
// holding one would make the whole file unreadable.
QString xmlSafe(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    if (u == 0xFFFE || u == 0xFFFF) continue;
    // A surrogate is kept only as part of a complete pair. The ++i steps over the low half, which
    // the next round would otherwise drop as a stray one.
    if (c.isHighSurrogate()) {
      if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        out += c;
        out += text[++i];
      }
      continue;
    }
    if (c.isLowSurrogate()) continue;
    out += c;
  }
  return out;
}

// Every attribute of the file is written through here and so gets filtered; the picture, being
// element text, is filtered at its own call.
void writeAttr(QXmlStreamWriter& xml, const char* name, const QString& value) {
  xml.writeAttribute(QLatin1String(name), xmlSafe(value));
}

void writeReport(QXmlStreamWriter& xml, const HidMessage& report) {
  writeAttr(xml, "rid", QString::number(report.reportId()));
  writeAttr(xml, "report-length", QString::number(report.reportLength()));
  writeAttr(xml, "bit-offset", QString::number(report.bitOffset()));
  writeAttr(xml, "message-length", QString::number(report.messageLength()));
}

QString typeText(int type) {
  if (type == MidiPadInterval) return QStringLiteral("pad_interval");
  if (type == MidiInterval) return QStringLiteral("interval");
  return QStringLiteral("toggle");
}

// canonicalFilePath() resolves symbolic links but is empty for a path that does not exist, such as
// a folder not yet created. The cleaned absolute paths are then compared as text, so "/a/b/../c"
// still equals "/a/c".
bool sameFolder(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath();
  const QString cb = QFileInfo(b).canonicalFilePath();
  if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
         QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace

// Reads no file: the control table is empty, and write() has nothing to do, until load() or a
// caller fills it.
ControllerMapping::ControllerMapping(const console_id& device, const MappingFolders& folders)
    : m_device(device), m_folders(folders) {}

QList<MidiBinding>& ControllerMapping::bindings() {
  return midiMappingStore::bindingsFor(m_device);
}

// Builds one control from its element. An invalid template adds a line to m_problems, but the
// input or output stays in the control with the rest of its values.
MidiControl ControllerMapping::readControl(const QDomElement& element) {
  const bool hid = m_device.hid;
  MidiControl control;
  control.name = attr(element, "name");
  const QString where = QStringLiteral("control \"%1\" ").arg(control.name);

  const QDomElement in = firstDescendant(element, "input");
  if (!in.isNull()) {
    MidiInputElement input;
    input.incremental = yes(in, "incremental");
    // For an incremental MIDI input, min and max hold pairs such as "7f-40" instead of single
    // numbers, so the range keeps its defaults. HID inputs have plain numbers in either case.
    if (!input.incremental || hid) {
      input.min = hexAttr(in, "min", "00");
      input.max = hexAttr(in, "max", "7F");
    }
    bool ok = false;
    if (input.incremental) {
      if (!hid) {
        const QStringList down = attr(in, "min").split(QLatin1Char('-'));
        const QStringList up = attr(in, "max").split(QLatin1Char('-'));
        if (down.size() == 2 && up.size() == 2) {
          input.decrementStep = static_cast<quint8>(down[0].trimmed().toInt(&ok, 16));
          input.decrementFar = static_cast<quint8>(down[1].trimmed().toInt(&ok, 16));
          input.incrementStep = static_cast<quint8>(up[0].trimmed().toInt(&ok, 16));
          input.incrementFar = static_cast<quint8>(up[1].trimmed().toInt(&ok, 16));
        } else {
          // One attribute that does not split into exactly two parts is enough to get here; both
          // directions are then replaced together, so they stay a matching set.
          input.decrementStep = 0x7F;
          input.decrementFar = 0x40;
          input.incrementStep = 0x01;
          input.incrementFar = 0x3F;
        }
      }
      // A missing attribute counts as 128 steps, an unreadable one as 0.
      const int steps = in.attribute(QStringLiteral("steps-per-turn"), QStringLiteral("128"))
                            .trimmed()
                            .toInt(&ok, 10);
      input.stepsPerTurn = ok ? steps : 0;
    }
    // Other words leave the default type. Velocity is read for pad_interval alone, so on a plain
    // interval the attribute is ignored and is not written back.
    const QString type = attr(in, "type").trimmed();
    if (type == QLatin1String("pad_interval")) {
      input.type = MidiPadInterval;
      input.velocity = yes(in, "velocity");
      input.inverted = yes(in, "inverted");
    } else if (type == QLatin1String("interval")) {
      input.type = MidiInterval;
      input.inverted = yes(in, "inverted");
    }
    if (hid) {
      readReport(in, &input.report);
      // Comes after the range and the report have been read, because the call is handed the input
      // as filled so far.
      if (input.incremental) setHidIncrementalBytes(&input);
    } else {
      input.message.parse(attr(in, "message"));
      if (!input.message.valid())
        m_problems << where +
                          QStringLiteral("input: invalid template \"%1\"").arg(attr(in, "message"));
    }
    control.inputs.append(input);
  }

  if (!hid) {
    const QDomElement lsb = firstDescendant(element, "lsbit-input");
    if (!lsb.isNull()) {
      MidiLsbElement low;
      low.min = hexAttr(lsb, "min", "00", 0);
      // An unreadable max gives 127 here, whereas inputs and outputs take 0.
      low.max = hexAttr(lsb, "max", "7F", 127);
      low.type =
          attr(lsb, "type").trimmed() == QLatin1String("interval") ? MidiInterval : MidiToggle;
      low.message.parse(attr(lsb, "message"));
      if (!low.message.valid())
        m_problems << where + QStringLiteral("lsbit-input: invalid template \"%1\"")
                                  .arg(attr(lsb, "message"));
      control.lsbInputs.append(low);
    }
  }

  // Of input and lsbit-input only the first is read, but outputs are all kept, in document order.
  // The problem lines number them from 1.
  const QDomNodeList outs = element.elementsByTagName(QStringLiteral("output"));
  control.outputs.reserve(outs.size());
  for (int i = 0; i < outs.size(); ++i) {
    const QDomElement out = outs.at(i).toElement();
    MidiOutputElement output;
    output.min = hexAttr(out, "min", "00");
    output.max = hexAttr(out, "max", "7F");
    // Outputs know just interval and toggle: pad_interval reads as toggle, and write() applies the
    // same rule.
    output.type =
        attr(out, "type").trimmed() == QLatin1String("interval") ? MidiInterval : MidiToggle;
    if (hid) {
      readReport(out, &output.report);
    } else {
      output.message.parse(attr(out, "message"));
      if (!output.message.valid())
        m_problems << where + QStringLiteral("output %1: invalid template \"%2\"")
                                  .arg(i + 1)
                                  .arg(attr(out, "message"));
    }
    output.name = attr(out, "name");
    control.outputs.append(output);
  }
  return control;
}

bool ControllerMapping::load(const QString& path, bool updateCatalog) {
  m_problems.clear();
  const bool ownFile = path.isEmpty() || !QFileInfo::exists(path);
  const QString file = ownFile ? mappingFilePath(m_device, false, m_folders) : path;
  if (file.isEmpty()) {
    m_problems << QStringLiteral("no mapping file for this controller");
    return false;
  }
  QDomDocument document;
  QString error;
  if (!readMappingDocument(file, &document, &error)) {
    m_problems << error;
    return false;
  }
  const QDomElement root = document.documentElement();

  // A file given by path may describe another device, so its SysEx text is not taken over. Blanks
  // are removed and letters raised: "f0 7e" becomes "F07E".
  if (ownFile) {
    const QString sysex =
        root.attribute(QStringLiteral("sysex")).remove(QLatin1Char(' ')).toUpper();
    if (!sysex.isEmpty()) m_sysex = sysex;
  }
  // The old bindings go only now that the document has parsed. From here on a bad entry costs that
  // entry and a problem line, not the whole load.
  midiMappingStore::removeDevice(m_device);
  m_mapName = root.attribute(QStringLiteral("map-name"));
  m_description = root.attribute(QStringLiteral("description"));
  // save() later takes its target path from this record, and write() without a record of its own
  // takes the name and description from it.
  if (updateCatalog) {
    mapping_file_info& record = midiMappingCatalog::recordFor(m_device);
    record.path = QFileInfo(file).absoluteFilePath();
    record.identity = m_device;
    record.name = m_mapName;
    record.description = m_description;
  }

  // The first element is the picture; a file without one starts with the
  // controls. Comments and other nodes between them are passed over.
  QDomElement first = root.firstChildElement();
  QDomElement deviceElement = first;
  m_picture = first.text();
  if (first.tagName() == QLatin1String("picture")) deviceElement = first.nextSiblingElement();

  // Controls have to be in the table before the map elements are read, since bindings find them by
  // name. Of two controls with one name the later stays.
  for (QDomElement e = deviceElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    MidiControl control = readControl(e);
    m_controls.insert(control.name, control);
  }

  // The map section is whatever element follows the device element. If there is none, the null
  // element has no children and the loop does not run.
  const QDomElement map = deviceElement.nextSiblingElement();
  for (QDomElement e = map.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    const QString name = attr(e, "name");
    const QString action = attr(e, "action");
    const auto control = m_controls.constFind(name);
    if (control == m_controls.constEnd()) {
      m_problems << QStringLiteral("map \"%1\": no control of that name").arg(name);
      continue;
    }
    MidiBinding binding;
    if (!parseActionString(action, &binding.action, &binding.channel, &binding.value,
                           &binding.conditions)) {
      m_problems << QStringLiteral("map \"%1\": invalid action \"%2\"").arg(name, action);
      continue;
    }
    // The binding holds its own copy of the control, so a later edit in m_controls does not reach
    // it by itself.
    binding.control = *control;
    midiMappingStore::bindingsFor(m_device).append(binding);
  }

  // Also creates the store's list when the file had no usable binding, so the device is present in
  // the store after a successful load.
  m_savedBindings = midiMappingStore::bindingsFor(m_device);
  m_savedControls = m_controls;
  return true;
}

// Applies to files directly in the factory folder, not in its subfolders. With factory "/fac" and
// user "/maps", "/fac/a.xml" becomes "/maps/a.xml" and "/other/a.xml" stays.
QString ControllerMapping::factoryRedirect(const QString& target) const {
  const QFileInfo info(target);
  if (!sameFolder(info.absolutePath(), m_folders.factory)) return target;
  return m_folders.user + QLatin1Char('/') + info.fileName();
}

bool ControllerMapping::write(const QString& path, mapping_file_info* record) {
  if (m_controls.isEmpty()) return true;

  // The map name and description in the file come from this record, the caller's or else the
  // catalog's, not from m_mapName and m_description.
  const mapping_file_info* names = record ? record : midiMappingCatalog::find(m_device);
  QString target;
  if (record && record->hasFile())
    target = record->path;
  else if (!path.isEmpty())
    target = path;
  else
    target = mappingFilePath(m_device, true, m_folders);

  // Factory files are read-only: an edited factory mapping becomes the
  // user's own file, and the catalog follows it there.
  const QString written = factoryRedirect(target);
  if (written != target) {
    // A record that names some other file keeps its path. When record is the catalog's own entry,
    // the second test sees the path already changed and does nothing.
    if (record && record->path == target) record->path = written;
    if (mapping_file_info* known = midiMappingCatalog::find(m_device);
        known && known->path == target)
      known->path = written;
  }

  // The writer lives in a block of its own, so it is gone before bytes is trimmed and written out.
  QByteArray bytes;
  {
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeDTD(QStringLiteral("<!DOCTYPE MidiML>"));
    xml.writeStartElement(QStringLiteral("midi"));
    if (!m_device.names.isEmpty()) writeAttr(xml, "name", m_device.names.join(QLatin1Char('|')));
    // Ids are padded to four upper-case digits, 0x12a as "012A"; a zero id is left out.
    if (m_device.vendorId != 0)
      writeAttr(xml, "vid",
                QStringLiteral("%1").arg(m_device.vendorId, 4, 16, QLatin1Char('0')).toUpper());
    if (m_device.productId != 0)
      writeAttr(xml, "pid",
                QStringLiteral("%1").arg(m_device.productId, 4, 16, QLatin1Char('0')).toUpper());
    // The text from the device's own file goes first; the identity's is used while no such text
    // has been read.
    const QString sysex = m_sysex.isEmpty() ? m_device.sysex : m_sysex;
    if (!sysex.isEmpty()) writeAttr(xml, "sysex", sysex);
    if (m_device.hid) writeAttr(xml, "hid", QStringLiteral("1"));
    if (names && !names->name.isEmpty()) writeAttr(xml, "map-name", names->name);
    if (names && !names->description.isEmpty()) writeAttr(xml, "description", names->description);
    xml.writeTextElement(QStringLiteral("picture"), xmlSafe(m_picture));

    xml.writeStartElement(QStringLiteral("midi-device"));
    // m_controls can share its data with m_savedControls. Without as_const the loop would detach
    // it and copy the whole map.
    for (const MidiControl& control : std::as_const(m_controls)) {
      xml.writeStartElement(QStringLiteral("control"));
      writeAttr(xml, "name", control.name);
      // One input is written, matching readControl(), which reads one; further list entries would
      // not reach the file.
      if (!control.inputs.isEmpty()) {
        const MidiInputElement& in = control.inputs.first();
        xml.writeEmptyElement(QStringLiteral("input"));
        writeAttr(xml, "type", typeText(in.type));
        if (m_device.hid)
          writeReport(xml, in.report);
        else
          writeAttr(xml, "message", in.message.text());
        // Must mirror the condition in readControl(): pairs for incremental MIDI inputs, plain
        // numbers for everything else.
        if (in.incremental && !m_device.hid) {
          writeAttr(xml, "min", hexPair(in.decrementStep, in.decrementFar));
          writeAttr(xml, "max", hexPair(in.incrementStep, in.incrementFar));
        } else {
          writeAttr(xml, "min", hex(in.min));
          writeAttr(xml, "max", hex(in.max));
        }
        if (in.incremental) writeAttr(xml, "steps-per-turn", QString::number(in.stepsPerTurn));
        if (in.incremental) writeAttr(xml, "incremental", kYes);
        if (in.inverted) writeAttr(xml, "inverted", kYes);
        if (in.velocity) writeAttr(xml, "velocity", kYes);
      }
      if (!control.lsbInputs.isEmpty() && !m_device.hid) {
        const MidiLsbElement& low = control.lsbInputs.first();
        xml.writeEmptyElement(QStringLiteral("lsbit-input"));
        writeAttr(xml, "type", typeText(low.type));
        writeAttr(xml, "message", low.message.text());
        writeAttr(xml, "min", hex(low.min));
        writeAttr(xml, "max", hex(low.max));
      }
      for (const MidiOutputElement& out : control.outputs) {
        xml.writeEmptyElement(QStringLiteral("output"));
        writeAttr(xml, "type", typeText(out.type == MidiInterval ? MidiInterval : MidiToggle));
        if (m_device.hid)
          writeReport(xml, out.report);
        else
          writeAttr(xml, "message", out.message.text());
        writeAttr(xml, "min", hex(out.min));
        writeAttr(xml, "max", hex(out.max));
        if (!out.name.isEmpty()) writeAttr(xml, "name", out.name);
      }
      xml.writeEndElement();  // control
    }
    xml.writeEndElement();  // midi-device

    xml.writeStartElement(QStringLiteral("midi-map"));
    // Written in list order, which load() keeps by appending. Only the control's name is stored;
    // its details come from the control table when the file is read again.
    for (const MidiBinding& binding : midiMappingStore::bindingsFor(m_device)) {
      xml.writeEmptyElement(QStringLiteral("map"));
      writeAttr(xml, "name", binding.control.name);
      writeAttr(xml, "action", formatBinding(binding));
    }
    xml.writeEndElement();  // midi-map
    xml.writeEndElement();  // midi
    xml.writeEndDocument();
  }
  // The writer starts the document type on a line of its own.
  while (bytes.startsWith('\n')) bytes.remove(0, 1);

  // The result is not tested because a folder that could not be made shows up as a failed open()
  // below.
  QDir().mkpath(QFileInfo(written).absolutePath());
  // QSaveFile fills a temporary file and puts it in the target's place at commit(), so the early
  // returns leave the previous file whole.
  QSaveFile file(written);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Flushed before the commit: a commit whose buffered bytes fail to reach
  // the disk (a full disk, a size limit) still replaces the old file.
  if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
    file.cancelWriting();  // the temporary file goes with the object
    return false;
  }
  if (!file.commit()) return false;
  m_lastWritten = QFileInfo(written).absoluteFilePath();
  return true;
}

bool ControllerMapping::save() {
  m_savedControls = m_controls;
  m_savedBindings = midiMappingStore::bindingsFor(m_device);
  const mapping_file_info* record = midiMappingCatalog::find(m_device);
  // Only the path is passed on: write() finds the catalog record itself and moves its path if the
  // file was a factory one. With an empty path it chooses the device's own file.
  return write(record && record->hasFile() ? record->path : QString());
}

bool ControllerMapping::changedSinceSaved() const {
  if (m_controls != m_savedControls) return true;
  // Asked before bindingsFor(), which would create a missing list and so change the store during a
  // query. A missing list counts as an empty one.
  if (!midiMappingStore::contains(m_device)) return !m_savedBindings.isEmpty();
  const QList<MidiBinding>& bindings = midiMappingStore::bindingsFor(m_device);
  if (bindings.size() != m_savedBindings.size()) return true;
  // The state last sent to the outputs is the runtime's, not the file's.
  for (qsizetype i = 0; i < bindings.size(); ++i) {
    // lastState is levelled on a copy, leaving the store's value alone. Bindings are compared by
    // position, so a changed order counts as a change.
    MidiBinding binding = bindings[i];
    binding.lastState = m_savedBindings[i].lastState;
    if (!(binding == m_savedBindings[i])) return true;
  }
  return false;
}

// The bindings return with the lastState they had when copied. Picture, SysEx text, map name and
// description are not part of the saved copies and stay as they are.
void ControllerMapping::revert() {
  m_controls = m_savedControls;
  midiMappingStore::removeDevice(m_device);
  midiMappingStore::bindingsFor(m_device) = m_savedBindings;
}

}  // namespace dj
