#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/consoleid.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingrecords.h"

class QDomElement;

namespace dj {

struct mapping_file_info;

// One controller's mapping: its controls, the file details (picture, SysEx
// text, name, description) and copies of the state last loaded or saved. Its
// bindings live in the mapping store under the device's identity; this class
// reads them from a mapping file into the store and writes them back. The
// mapping editor wraps it; the runtime loads mappings through it.
// GUI thread only.
class ControllerMapping {
 public:
  explicit ControllerMapping(const console_id& device,
                             const MappingFolders& folders = MappingFolders::standard());

  const console_id& device() const { return m_device; }
  const MappingFolders& folders() const { return m_folders; }

  // The controls by name; written in this (name) order.
  QMap<QString, MidiControl>& controls() { return m_controls; }
  const QMap<QString, MidiControl>& controls() const { return m_controls; }
  // The device's binding list in the mapping store (created when missing).
  QList<MidiBinding>& bindings();

  QString picture() const { return m_picture; }
  void setPicture(const QString& picture) { m_picture = picture; }
  QString sysexText() const { return m_sysex; }  // from the device's own file
  QString mapName() const { return m_mapName; }
  void setMapName(const QString& name) { m_mapName = name; }
  QString description() const { return m_description; }
  void setDescription(const QString& text) { m_description = text; }

  // Reads a mapping file: path when it names an existing file, else the
  // device's own file. Replaces the device's bindings in the store, adds the
  // file's controls to the table (a control of the same name is replaced),
  // and takes the saved copies. With updateCatalog the catalog record of the
  // device becomes this file. A file that cannot be read or parsed changes
  // nothing and gives false.
  bool load(const QString& path, bool updateCatalog);
  // Writes the controls and the device's bindings. The target is the
  // record's file when record names one, else path, else the device's own
  // file (a new one in the user folder when there is none). A target in the
  // factory folder is written to the user folder under its file name, and
  // the catalog record follows. An empty control table writes nothing and
  // gives true; a failed write keeps the old file and gives false.
  bool write(const QString& path, mapping_file_info* record = nullptr);
  // Takes the saved copies and writes the device's file.
  bool save();
  // Back to the saved copies: controls and the store's bindings.
  void revert();
  // Whether the controls or the store's bindings differ from the saved
  // copies.
  bool changedSinceSaved() const;

  const QMap<QString, MidiControl>& savedControls() const { return m_savedControls; }
  const QList<MidiBinding>& savedBindings() const { return m_savedBindings; }

  // What the last load dropped or could not read, one line each
  // ("element: reason"); the parse error when the file did not parse.
  const QStringList& problems() const { return m_problems; }
  // The path of the last file written.
  QString lastWrittenPath() const { return m_lastWritten; }

 private:
  MidiControl readControl(const QDomElement& element);
  QString factoryRedirect(const QString& target) const;

  console_id m_device;
  MappingFolders m_folders;
  QMap<QString, MidiControl> m_controls;
  QString m_picture;
  QString m_sysex;
  QString m_mapName;
  QString m_description;
  QMap<QString, MidiControl> m_savedControls;
  QList<MidiBinding> m_savedBindings;
  QStringList m_problems;
  QString m_lastWritten;
};

}  // namespace dj
