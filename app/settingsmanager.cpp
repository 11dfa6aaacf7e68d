#include "app/settingsmanager.h"
#include "app/xmllimits.h"

#include <QTimer>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingspanel.h"

namespace dj {

namespace {

// Between the steps of the hidden window's preparation.
constexpr int kPrepareStepMs = 1;

// Read without the lock on every call; created under it.
std::atomic<settings_manager*> g_instance{nullptr};
std::mutex g_instanceMutex;

// Whether a widget may be made here: a GUI application runs and this is
// its thread.
bool onGuiThread() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

const char* const kSectionNames[kSectionCategoryCount] = {
    "audio",  "effects", "skin",    "midi",  "mapping", "keyboard", "db",
    "record", "editor",  "general", "mixer", "browser", "about"};

}  // namespace

const char* const settings_manager::kDarkDialogStyle =
    "QDialog{ font-weight=bold;border-width: 4px; "
    "background:#000000;}QAbstractButton{font-weight: bold;text-align: "
    "center;color:#E6E6E6}QLabel{font-weight: bold;color:#E6E6E6}QPushButton "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}QPushButton::menu-indicator{background: "
    "transparent;}QPushButton { height:23; width: 75;}";

namespace {

void fillMap(QDomDocument& document, QDomElement& element, const QMap<QString, QString>& map,
             bool asChildren, const QString& childTag, const QString& valueAttr) {
  // QMap iterates its keys in ascending order of their character codes.
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (asChildren) {
      QDomElement child = document.createElement(childTag);
      child.setAttribute(valueAttr, it.value());
      child.appendChild(document.createTextNode(it.key()));
      element.appendChild(child);
    } else {
      element.setAttribute(it.key(), it.value());
    }
  }
}

// The map forms, read from and written into a section; the caller holds
// the store's lock.
QMap<QString, QString> readMap(const QDomElement& sec, const QString& key, bool asChildren,
                               const QString& childTag, const QString& valueAttr) {
  QMap<QString, QString> map;
  if (sec.isNull()) return map;
  const QDomElement element = sec.firstChildElement(key);
  if (element.isNull()) return map;
  if (!asChildren) {
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
      const QDomAttr attr = attributes.item(i).toAttr();
      map.insert(attr.name(), attr.value());
    }
    return map;
  }
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    if (child.tagName().compare(childTag, Qt::CaseInsensitive) == 0)
      map.insert(child.text(), child.attribute(valueAttr));
  }
  return map;
}

void writeMap(QDomDocument& document, QDomElement sec, const QString& key,
              const QMap<QString, QString>& map, bool asChildren, const QString& childTag,
              const QString& valueAttr) {
  if (sec.isNull()) return;
  const QDomElement old = sec.firstChildElement(key);
  if (!old.isNull()) sec.removeChild(old);
  QDomElement element = document.createElement(key);
  fillMap(document, element, map, asChildren, childTag, valueAttr);
  sec.appendChild(element);
}

}  // namespace

settings_manager* settings_manager::instance() {
  settings_manager* store = g_instance.load(std::memory_order_acquire);
  if (store) return store;
  std::lock_guard lock(g_instanceMutex);
  store = g_instance.load(std::memory_order_relaxed);
  if (!store) {
    store = new settings_manager;
    // A store first asked for by a worker still belongs to the
    // application's thread, which outlives the worker.
    if (QCoreApplication* app = QCoreApplication::instance())
      if (store->thread() != app->thread()) store->moveToThread(app->thread());
    g_instance.store(store, std::memory_order_release);
  }
  return store;
}

QString settings_manager::sectionName(int category) {
  if (category < 0 || category >= kSectionCategoryCount) return {};
  return QString::fromLatin1(kSectionNames[category]);
}

QString settings_manager::tabLabel(int category) {
  const QString name = sectionName(category);
  return name.isEmpty() ? QString::number(category) : name;
}

QString settings_manager::configPath() { return data_folder() + "/config.xml"; }

settings_manager::settings_manager() {
  m_writer.setMaxThreadCount(1);
  load();
}

settings_manager::~settings_manager() {
  for (auto& page : m_pages) {
    delete page;
    page = nullptr;
  }
  delete m_window.data();
  settings_manager* self = this;
  g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void settings_manager::load() {
  const QString path = configPath();
  QFile file(path);
  if (file.exists()) {
    QString error;
    int line = 0;
    int column = 0;
    const bool opened = file.open(QIODevice::ReadOnly);
    if (!opened) error = file.errorString();
    if (!opened || !setXmlContent(m_document, file.readAll(), &error, &line, &column)) {
      file.close();
      m_document = QDomDocument();
      // Keep the damaged file aside: shutdown would otherwise replace it with
      // the defaults and the user's whole configuration would be gone.
      if (opened) {
        // A name of its own: a second damaged file within the same second
        // must not take the first one's place (rename does not replace).
        const QString aside =
            path + ".bad-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        QString name = aside;
        for (int n = 2; QFile::exists(name); ++n) name = aside + "-" + QString::number(n);
        QFile::rename(path, name);
      }
      reportDamagedFile("The config xml contains errors. " + QString("\nError: ") + error +
                        "\nLine: " + QString::number(line) +
                        "\nColumn: " + QString::number(column));
    }
  }
  m_root = m_document.firstChildElement("config");
  if (m_root.isNull()) {
    m_root = m_document.createElement("config");
    m_document.appendChild(m_root);
  }
}

void settings_manager::reportDamagedFile(const QString& text) {
  // A box needs a GUI application: a tool or a test without one only logs.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    qWarning("%s", qPrintable(text));
    return;
  }
  const auto showBox = [text] {
    QMessageBox box(QMessageBox::NoIcon, QString(), text);
    box.setStyleSheet(QString::fromLatin1(kDarkDialogStyle));
    MessageBoxProvider::exec(box);
  };
  // A worker that opened the store first leaves the box to the GUI thread.
  if (onGuiThread())
    showBox();
  else
    QMetaObject::invokeMethod(app, showBox, Qt::QueuedConnection);
}

QDomElement settings_manager::section(int category, bool create) const {
  const QString name = sectionName(category);
  if (name.isEmpty()) return {};
  QDomElement element = m_root.firstChildElement(name);
  if (element.isNull() && create) {
    auto* self = const_cast<settings_manager*>(this);
    element = self->m_document.createElement(name);
    self->m_root.appendChild(element);
  }
  return element;
}

QString settings_manager::value(int category, const QString& key) const {
  QMutexLocker lock(&m_mutex);
  const QDomElement sec = section(category, false);
  if (sec.isNull()) return {};
  const QDomElement element = sec.firstChildElement(key);
  if (!element.isNull()) return element.text();
  return sec.attribute(key);
}

bool settings_manager::hasValue(int category, const QString& key) const {
  QMutexLocker lock(&m_mutex);
  const QDomElement sec = section(category, false);
  return !sec.isNull() && (!sec.firstChildElement(key).isNull() || sec.hasAttribute(key));
}

void settings_manager::setValue(int category, const QString& key, const QString& value) {
  QMutexLocker lock(&m_mutex);
  QDomElement sec = section(category, true);
  if (sec.isNull()) return;
  const QDomElement old = sec.firstChildElement(key);
  if (!old.isNull()) {
    if (old.text() == value && old.firstChildElement().isNull()) return;
    sec.removeChild(old);
  }
  QDomElement element = m_document.createElement(key);
  element.appendChild(m_document.createTextNode(value));
  sec.appendChild(element);
  ++m_changes;
}

void settings_manager::removeValue(int category, const QString& key) {
  QMutexLocker lock(&m_mutex);
  QDomElement sec = section(category, false);
  if (sec.isNull()) return;
  const QDomElement old = sec.firstChildElement(key);
  if (old.isNull()) return;
  sec.removeChild(old);
  ++m_changes;
}

QMap<QString, QString> settings_manager::values(int category, const QString& key, bool asChildren,
                                                const QString& childTag,
                                                const QString& valueAttr) const {
  QMutexLocker lock(&m_mutex);
  return readMap(section(category, false), key, asChildren, childTag, valueAttr);
}

void settings_manager::setValues(int category, const QString& key,
                                 const QMap<QString, QString>& map, bool asChildren,
                                 const QString& childTag, const QString& valueAttr) {
  QMutexLocker lock(&m_mutex);
  const QDomElement sec = section(category, true);
  if (sec.isNull()) return;
  if (!sec.firstChildElement(key).isNull() &&
      readMap(sec, key, asChildren, childTag, valueAttr) == map)
    return;
  writeMap(m_document, sec, key, map, asChildren, childTag, valueAttr);
  ++m_changes;
}

void settings_manager::setSubValue(int category, const QString& key, const QString& name,
                                   const QString& value) {
  if (sectionName(category).isEmpty()) return;
  // Read and rewritten under one lock: two threads setting entries of the
  // same map both keep theirs.
  QMutexLocker lock(&m_mutex);
  QDomElement sec = section(category, true);
  QMap<QString, QString> map = readMap(sec, key, false, {}, {});
  if (!sec.firstChildElement(key).isNull() && map.contains(name) && map.value(name) == value)
    return;
  map.insert(name, value);
  writeMap(m_document, sec, key, map, false, {}, {});
  ++m_changes;
}

QDomElement settings_manager::effectsSection() {
  QMutexLocker lock(&m_mutex);
  return section(Settings_Effects, true);
}

void settings_manager::replaceEffectsSection(const QDomElement& replacement) {
  QMutexLocker lock(&m_mutex);
  const QDomElement old = section(Settings_Effects, false);
  if (!old.isNull()) m_root.removeChild(old);
  m_root.appendChild(m_document.importNode(replacement, true));
  ++m_changes;
}

void settings_manager::addPanel(int category, settings_panel* page) {
  if (category < 0 || category >= kSettingsCategoryCount) return;
  if (m_pages[category] == page) return;
  delete m_pages[category];
  m_pages[category] = page;
  // A page in the settings window goes with the window, which goes with
  // the main view it is a child of: the store then forgets it.
  if (page)
    connect(page, &QObject::destroyed, this, [this, category, page] {
      if (m_pages[category] == page) m_pages[category] = nullptr;
    });
}

void settings_manager::removePanel(int category) {
  if (category < 0 || category >= kSettingsCategoryCount) return;
  delete m_pages[category];
  m_pages[category] = nullptr;
}

settings_panel* settings_manager::panel(int category) const {
  if (category < 0 || category >= kSettingsCategoryCount) return nullptr;
  return m_pages[category];
}

void settings_manager::set_main_view(QWidget* expected, QWidget* view) {
  if (m_mainView && m_mainView != expected) return;
  m_mainView = view;
  if (m_window) m_window->setParent(view);
}

namespace {

settings_manager::window_factory& windowFactory() {
  static settings_manager::window_factory factory;
  return factory;
}

}  // namespace

void settings_manager::set_window_factory(window_factory factory) {
  windowFactory() = std::move(factory);
}

settings_window_base* settings_manager::window_base() {
  if (!m_window && windowFactory()) {
    Q_ASSERT_X(onGuiThread(), "settings_manager::window",
               "the settings window is made on the GUI thread");
    m_view = windowFactory()(m_mainView);
    m_window = m_view->widget();
  }
  return m_window ? m_view : nullptr;
}

QList<std::pair<QString, QWidget*>> settings_manager::tabs() const {
  QList<std::pair<QString, QWidget*>> tabs;
  for (int category = 0; category < kSettingsCategoryCount; ++category) {
    if (m_pages[category]) tabs.append({tabLabel(category), m_pages[category]});
  }
  return tabs;
}

void settings_manager::prepare_window() {
  m_prepared = 0;
  QTimer::singleShot(kPrepareStepMs, this, &settings_manager::prepareNext);
}

// One step per event: the program plays meanwhile, and no step holds its
// views for longer than one page takes. A timer, not a posted call: calls
// posted while posted events are handled run in the same pass, without the
// event loop coming round in between.
void settings_manager::prepareNext() {
  if (prepare_step()) QTimer::singleShot(kPrepareStepMs, this, &settings_manager::prepareNext);
}

bool settings_manager::prepare_step() {
  if (m_window && m_window->isVisible()) return false;
  const int step = m_prepared++;
  if (step == 0) {
    if (!window_base()) return false;
  } else if (!m_window) {
    return false;
  } else if (step == 1) {
    m_view->update_style();
  } else if (step == 2 || step == 3) {
    // The tabs, half of them a step, their pages not in them yet.
    QList<std::pair<QString, QWidget*>> made = tabs();
    if (step == 2) made.resize((made.size() + 1) / 2);
    m_view->set_tabs(made, settings_window_base::Placing::InSteps);
  } else if (step == 4) {
    // The first page put into its tab (which restyles it under the
    // window's style), not yet shown there.
    m_view->place_current_page();
  } else {
    // The first page's step shows it in its tab first (which lays it out).
    // In the window by now: what a page builds is polished under its style.
    if (step == 5) m_view->show_current_page();
    int index = step - 5;
    for (settings_panel* page : m_pages) {
      if (!page) continue;
      if (index-- == 0) {
        page->prepare_page();
        return true;
      }
    }
    return false;
  }
  return true;
}

void settings_manager::show_window(bool reload) {
  settings_window_base* view = window_base();
  if (!view) return;
  view->update_style();
  if (reload) view->set_tabs(tabs());
  if (m_mainView) m_window->setGeometry(0, 0, m_mainView->width(), m_mainView->height());
  view->show_pages(reload);
  if (reload) {
    m_window->activateWindow();
    m_window->raise();
  }
}

void settings_manager::close_window(bool save) {
  if (m_window) m_view->hide_pages(save);
}

QString settings_manager::toXml() const {
  QMutexLocker lock(&m_mutex);
  return m_document.toString(2);
}

namespace {

// Written to a temporary file and renamed into place: a crash or a full
// disk during the write leaves the previous file whole. Unbuffered, because
// QSaveFile::commit does not notice a buffered write that fails at the
// flush and would rename a short file into place.
bool writeConfig(const QString& path, const QByteArray& text, QString* why = nullptr) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size() &&
      file.commit())
    return true;
  qWarning("settings: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
  if (why) *why = file.errorString();
  return false;
}

}  // namespace

void settings_manager::saveInBackground() {
  // The text is taken now, on the caller's thread; only the disk waits.
  m_writer.start([this, path = configPath(), text = toXml().toUtf8()] {
    QString why;
    if (!writeConfig(path, text, &why))
      reportStoreFailure(
          tr("The settings could not be stored (%1): the next start may not know what was set "
             "now.")
              .arg(why));
  });
}

void settings_manager::reportStoreFailure(const QString& text) {
  QMutexLocker lock(&m_failureMutex);
  if (!isSignalConnected(QMetaMethod::fromSignal(&settings_manager::store_failed))) {
    m_heldFailure = text;
    return;
  }
  emit store_failed(text);
}

void settings_manager::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&settings_manager::store_failed)) return;
  QMutexLocker lock(&m_failureMutex);
  // Sent from the event loop: the one connecting may still be wiring up
  // what shows it.
  if (!m_heldFailure.isEmpty())
    QMetaObject::invokeMethod(this, &settings_manager::sendHeldStoreFailure, Qt::QueuedConnection);
}

void settings_manager::sendHeldStoreFailure() {
  QString held;
  {
    QMutexLocker lock(&m_failureMutex);
    held.swap(m_heldFailure);
  }
  if (!held.isEmpty()) emit store_failed(held);
}

void settings_manager::waitForWrites() { m_writer.waitForDone(); }

bool settings_manager::save() {
  waitForWrites();
  const bool written = writeConfig(configPath(), toXml().toUtf8());
  delete this;
  return written;
}

}  // namespace dj
