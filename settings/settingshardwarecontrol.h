#pragma once

#include <QList>
#include <memory>

#include "controllers/consoleid.h"
#include "controllers/mappingfile.h"
#include "settings/mappingpairs.h"
#include "settings/settingspanel.h"

class QTabWidget;

namespace Ui {
class settings_hardware_control;
}

namespace dj {

// The hardware control page ("keyboard" tab): the controllers beside the
// keyboard shortcuts. It decides which controllers run, in every run and
// whether or not the window is shown: the maker's built-in identities and
// the controllers the user chose ("midi-devices"), each that is present
// with a mapping editor in a tab, kept in step with the devices plugged in
// (the main controller connects the hub's midi_device_changed to
// update_midi_device_list). Edits reach the store only with Ok; Cancel
// returns to the last accepted list. GUI thread only.
class settings_hardware_control : public settings_panel {
  Q_OBJECT
 public:
  // At most this many controllers get an editor, by hand or by the
  // synchronisation.
  static constexpr int kMaxEditors = 4;

  explicit settings_hardware_control(QWidget* parent = nullptr,
                                     const MappingFolders& folders = MappingFolders::standard());
  // Deletes its editors (and their controllers' bindings).
  ~settings_hardware_control() override;

  // The identity patterns of the maker's own controllers.
  static QList<console_id> builtInControllers();

  const QList<console_id>& chosenControllers() const { return m_chosen; }
  QTabWidget* controllerTabs() const;
  // The mapping kept for a controller; a new empty entry when none matches.
  QString& mappingNameFor(const console_id& id);

  void load_settings() override;
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;

 public slots:
  // A tab's close button: the controller is no longer chosen.
  void delDevice(int index);
  // Offers the present controllers not chosen yet; the one picked opens at
  // once, so that its mapping can be learnt from the hardware.
  void on__buttonAddMidi_clicked();
  // The synchronisation: an editor goes when its device is unplugged or no
  // longer chosen, and every chosen controller that is present gets one
  // while fewer than kMaxEditors exist. The configured controllers become
  // the chosen ones that have an editor; a change announces category 3.
  void update_midi_device_list();

 private:
  // The built-in identities, then the stored ones that match none of them;
  // the stored mapping names.
  void loadControllerList();
  void saveControllerList();
  void readMappingNames();
  void publish();

  std::unique_ptr<Ui::settings_hardware_control> m_form;
  MappingFolders m_folders;
  QList<console_id> m_chosen;
  // The chosen list as of the last Ok (or the start), which Cancel restores.
  QList<console_id> m_accepted;
  QList<console_id> m_present;
  QList<mapping_pair> m_mappingNames;
};

}  // namespace dj
