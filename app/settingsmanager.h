#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>

#include "app/settingscategory.h"
#include "app/settingswindowbase.h"

namespace dj {

class settings_panel;
class settings_window;

// Every persistent setting, as one XML document: config.xml in the data
// folder, read when the store is first used and written at shutdown. One
// section per settings category; the callers own the keys and defaults.
// The GUI and engine threads both use it: every document operation holds
// one lock. The store itself needs no widget, so tools and worker threads
// read and write settings without a GUI application. The settings window
// is made on first use (window() or show_window) by the factory the
// start-up sets; the store knows it only as a settings_window_base.
class settings_manager : public QObject {
  Q_OBJECT
 public:
  // Safe to call first from any thread.
  static settings_manager* instance();

  // The style sheet of the program's dark dialogs (the store's error box,
  // start-up failures, the shutdown progress).
  static const char* const kDarkDialogStyle;

  static QString sectionName(int category);  // empty outside 0..12
  // The tab label of a category: its section name, else its number.
  static QString tabLabel(int category);
  static QString configPath();

  // How many times a stored value changed so far: a caller that set values
  // tells by it whether any of them was new. Setting a value as it is
  // stored changes nothing.
  quint64 changes() const { return m_changes.load(); }

  QString value(int category, const QString& key) const;
  // Whether the key is stored at all (an empty value or map counts).
  bool hasValue(int category, const QString& key) const;
  void setValue(int category, const QString& key, const QString& value);
  void removeValue(int category, const QString& key);

  // A map value, in attribute form (one attribute per entry) or child form
  // (one childTag element per entry: its text the key, valueAttr the value).
  QMap<QString, QString> values(int category, const QString& key, bool asChildren = false,
                                const QString& childTag = QString(),
                                const QString& valueAttr = QString()) const;
  void setValues(int category, const QString& key, const QMap<QString, QString>& map,
                 bool asChildren = false, const QString& childTag = QString(),
                 const QString& valueAttr = QString());
  void setSubValue(int category, const QString& key, const QString& name, const QString& value);

  // The "effects" section as a whole.
  QDomElement effectsSection();
  void replaceEffectsSection(const QDomElement& section);

  void addPanel(int category, settings_panel* page);
  void removePanel(int category);
  settings_panel* panel(int category) const;

  // What makes the settings window, given the main view as its parent; set
  // by the start-up before the window is first wanted. Without one there
  // is no window: window() is null, show_window and the preparation do
  // nothing.
  using window_factory = std::function<settings_window_base*(QWidget* parent)>;
  static void set_window_factory(window_factory factory);

  // The settings window and the main view it covers; GUI thread only.
  // Until the window exists, set_main_view only keeps the view for it and
  // close_window does nothing.
  void set_main_view(QWidget* expected, QWidget* view);
  void show_window(bool reload);
  void close_window(bool save);
  // The window, made on first use. A caller that includes the window's own
  // header gets it as a settings_window.
  settings_window_base* window_base();
  template <typename Window = settings_window>
  Window* window() {
    return static_cast<Window*>(window_base());
  }
  // Gives the hidden window its tabs and places the first page, as its
  // opening would, and lets each page prepare itself: the first opening
  // then only shows it. The work is done in steps, one per event (see
  // prepare_step), after this returns.
  void prepare_window();
  // The next step of that preparation: the window made, its look, its tabs
  // with the first page put into its tab, then each page's own
  // preparation, one page a step, the first page shown in its tab in its
  // own step. Returns whether a step was done; does nothing while the
  // window is shown.
  bool prepare_step();

  // Shutdown: waits for the writes in progress, writes config.xml, deletes
  // the pages and the store itself. Returns whether the file was written.
  bool save();
  // Writes config.xml as it is now on a worker thread; writes follow each
  // other in the order asked. A failed write is logged, leaves the
  // previous file whole and is told by store_failed.
  void saveInBackground();
  // Waits until every write asked for has ended.
  void waitForWrites();

  // The document's text as it would be written.
  QString toXml() const;

 signals:
  // A write of saveInBackground failed: text says so and why, for the
  // status line (the DJ's last change, a rescued library's name, may not
  // reach the next start). Sent from the writing thread; one sent while
  // nothing is connected is held, the last one, until something is.
  void store_failed(const QString& text);

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  settings_manager();
  ~settings_manager() override;
  void load();
  void reportDamagedFile(const QString& text);
  void reportStoreFailure(const QString& text);
  void sendHeldStoreFailure();
  void prepareNext();
  QDomElement section(int category, bool create) const;
  // The registered pages with their labels, in tab order.
  QList<std::pair<QString, QWidget*>> tabs() const;

  mutable QMutex m_mutex;
  QDomDocument m_document;
  QDomElement m_root;
  std::array<settings_panel*, kSettingsCategoryCount> m_pages{};
  QPointer<QWidget> m_window;              // the window as a widget
  settings_window_base* m_view = nullptr;  // the same, valid while m_window is set
  QPointer<QWidget> m_mainView;
  QThreadPool m_writer;  // one thread, so writes keep their order
  QMutex m_failureMutex;
  QString m_heldFailure;  // reported while nobody listened
  int m_prepared = 0;     // the preparation's steps done
  std::atomic<quint64> m_changes{0};
};

}  // namespace dj
