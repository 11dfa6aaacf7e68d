#pragma once

#include <QList>
#include <memory>

#include "app/consoleid.h"
#include "app/keyboardfile.h"
#include "app/mappingpairs.h"
#include "app/settingspanel.h"
#include "controllers/mappingfile.h"

class QTableWidget;
class QTabWidget;

namespace Ui {
class settings_hardware_control;
}

namespace dj {

class KeyboardShortcutItemDelegate;

// The hardware control page ("keyboard" tab): the controllers beside the
// keyboard shortcuts. It decides which controllers run, in every run and
// whether or not the window is shown: the maker's built-in identities and
// the controllers the user chose ("midi-devices"), each that is present
// with a mapping editor in a tab, kept in step with the devices plugged in
// (the main controller connects the hub's midi_device_changed to
// update_midi_device_list). Edits reach the store only with Ok; Cancel
// returns to the last accepted list. GUI thread only.
//
// Beside them, the keyboard shortcuts: the constructor fills
// keyboardMappingStore from the shortcut file (the user's, else the shipped
// one, else the built-ins). The table edits a copy; Ok writes the user's
// file and only then hands the copy to the store and announces category 5,
// so the main window takes the new keys; Cancel drops the copy.
class settings_hardware_control : public settings_panel {
  Q_OBJECT
 public:
  // At most this many controllers get an editor, by hand or by the
  // synchronisation.
  static constexpr int kMaxEditors = 4;

  explicit settings_hardware_control(
      QWidget* parent = nullptr, const MappingFolders& folders = MappingFolders::standard(),
      const KeyboardFolders& keyboardFolders = KeyboardFolders::standard());
  // Deletes its editors (and their controllers' bindings).
  ~settings_hardware_control() override;

  // The identity patterns of the maker's own controllers.
  static QList<console_id> builtInControllers();

  const QList<console_id>& chosenControllers() const { return m_chosen; }
  QTabWidget* controllerTabs() const;
  QTableWidget* keyboardTable() const;
  // The shortcuts as the table shows them, not yet accepted.
  const QList<keyboard_binding>& editedShortcuts() const { return m_shortcuts; }
  bool isLearning() const { return m_learning; }

  // Shows the edited shortcuts, row i for entry i.
  void fillKeyboardTable();
  QString keyboardBindingText(int row) const;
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

  // The keyboard frame's buttons.
  void on__addKeyboardMapPushButton_clicked();
  void on__delKeyboardMapPushButton_clicked();
  // Factory settings: the shipped shortcut file, or the built-ins when it
  // does not read, after a confirmation.
  void on__factoryKeyboardMapPushButton_clicked();
  // Hides the window and turns learn mode on: the next gesture on the skin
  // becomes the selected row's binding, or a new row. Escape gives up.
  void on__learnKeyboardMapPushButton_clicked();
  void receive_keyboard_learn(UIActionEnum action, int channel, const control_value& value);
  // Replaces the shortcuts by a file's only when it reads.
  void on__ImportKeyboardMapPushButton_clicked();
  void on__ExportKeyboardMapPushButton_clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setUpKeyboardTable();
  void endKeyboardLearn();
  void showKeyboardMessage(const QString& text);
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

  KeyboardFolders m_keyboardFolders;
  QList<keyboard_binding> m_shortcuts;
  KeyboardShortcutItemDelegate* m_keyboardDelegate = nullptr;
  QMetaObject::Connection m_learnConnection;
  bool m_learning = false;
};

}  // namespace dj
