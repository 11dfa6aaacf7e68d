#pragma once

#include <QAbstractItemDelegate>
#include <QMetaObject>
#include <QWidget>
#include <memory>

#include "app/consoleid.h"
#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "controllers/controllermapping.h"

namespace Ui {
class midi_controller_edit;
}

namespace dj {

class MidiActionItemDelegate;
struct mapping_file_info;

// The editor of one controller's mapping, a tab of the hardware settings
// page: a table with one row per binding (its control and its binding
// text), the buttons that add, delete, import, export and restore bindings,
// and the learn that takes a control from the hardware and an action from
// the skin. Edits change the mapping store at once (the runtime follows on
// the next controller settings change); the file changes on saveMapping, and
// revertMapping returns to the last load or save. GUI thread only.
class midi_controller_edit : public QWidget {
  Q_OBJECT
 public:
  midi_controller_edit(const console_id& device, const QString& mappingPath,
                       QWidget* parent = nullptr,
                       const MappingFolders& folders = MappingFolders::standard());
  // Deleted during a learn (its controller went away), it ends learn mode
  // and brings the settings window back.
  ~midi_controller_edit() override;

  const console_id& device() const { return m_mapping.device(); }
  ControllerMapping& mapping() { return m_mapping; }

  // Reads a mapping file (the device's own when path names none); a file
  // that does not read changes nothing and gives false.
  bool loadMapping(const QString& path, bool updateCatalog);
  bool writeMapping(const QString& path, mapping_file_info* record);
  // Apply: the current state becomes the saved one and is written to the
  // device's file, unless nothing was changed here since the last load or
  // save (true, nothing written).
  bool saveMapping();
  // Cancel: back to the last load or save; any learn ends.
  void revertMapping();
  void refreshTable();

 public slots:
  void on__addMIDIMapPushButton_clicked();
  void on__delMIDIMapPushButton_clicked();
  void on__debugPushButton_clicked();
  void on__factoryMIDIMapPushButton_clicked();
  void on__ImportMIDIMapPushButton_clicked();
  void on__ExportMIDIMapPushButton_clicked();
  void on__learnMIDIMapPushButton_clicked();

  void receive_midi_control_learn(const dj::console_id& id, qint32 message);
  void receive_control_learn(dj::UIActionEnum action, int channel, const dj::control_value& value);
  void receive_closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int firstSelectedRow() const;
  // Ends this editor's learn: both learn signals let go, learn mode off.
  void endLearn();
  void showReadError(const QString& path);
  void showWriteError(const QString& path);

  ControllerMapping m_mapping;
  bool m_waitingForAction = false;
  std::unique_ptr<Ui::midi_controller_edit> m_ui;
  MidiActionItemDelegate* m_delegate;
  int m_learnRow = -1;
  bool m_messageStepDone = false;
  bool m_learning = false;
  QString m_mappingPath;
  // The factory or an imported mapping replaced the table: the next apply
  // writes it, changed or not.
  bool m_replaced = false;
  QMetaObject::Connection m_messageConnection;
  QMetaObject::Connection m_actionConnection;
};

}  // namespace dj
