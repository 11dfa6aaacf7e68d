#pragma once

#include <QVector>
#include <memory>

#include "app/consoleid.h"
#include "app/settingspanel.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingfile.h"

namespace Ui {
class settings_mapping;
}

namespace dj {

class device_table_item_delegate;
class mapping_table_item_delegate;

// The controller mapping page ("mapping" tab): which mapping file each
// configured controller uses. A list of the present configured controllers
// leads to the list of the factory and user files whose header fits the
// chosen one; the user renames and describes them in place, imports and
// deletes the user's own, and selects one. Apply rewrites the edited
// headers and hands the selected file to the controller's editor; the
// choice is stored as "midi-device-map-pairs". GUI thread only.
class settings_mapping : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_mapping(QWidget* parent = nullptr,
                            const MappingFolders& folders = MappingFolders::standard());
  ~settings_mapping() override;

  bool apply_settings() override;

  const console_id& selectedDevice() const { return m_selected; }
  const device_table_item_delegate* deviceDelegate() const { return m_deviceDelegate.get(); }
  const mapping_table_item_delegate* mappingDelegate() const { return m_mappingDelegate.get(); }
  const QVector<int>& rowStates() const { return m_rowStates; }

 public slots:
  void on_ok_button_pressed();
  void on_new_button_pressed();
  void on_delete_button_pressed();
  void on_import_button_pressed();
  void mapping_table_cell_changed(int row, int column);
  void selection_changed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadMappingList(const console_id& device);
  void fillMappingTable();
  void selectCurrentMapping();
  bool fitsSelected(const mapping_file_info& info) const;
  bool inUserFolder(const QString& path) const;
  void showWriteError(const QString& path);
  void showMessage(const QString& title, const QString& text);

  std::unique_ptr<Ui::settings_mapping> m_form;
  MappingFolders m_folders;
  console_id m_selected;
  QVector<int> m_rowStates;
  std::unique_ptr<device_table_item_delegate> m_deviceDelegate;
  std::unique_ptr<mapping_table_item_delegate> m_mappingDelegate;
};

// Stores the mapping catalog's filled entries (the file's identity and its
// path) under "midi-device-map-pairs" and publishes them; an entry never
// filled is left out.
void saveMappingPairs();

}  // namespace dj
