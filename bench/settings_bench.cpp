// The settings window's opening, Ok and Cancel with the start-up's pages,
// the browser page's genre table filled with a large colour code, the
// audio and recording pages' load and apply, and the general and mixer
// pages.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "app/keyboardfile.h"
#include "app/mappingpairs.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "bench/librarygenerator.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/midicontroller.h"
#include "library/yplaylistdatabase.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"
#include "settings/genrewidget.h"
#include "settings/hoverpoints.h"
#include "settings/mixerwidget.h"
#include "settings/settingsabout.h"
#include "settings/settingsaudio.h"
#include "settings/settingsbrowser.h"
#include "settings/settingsgeneralui.h"
#include "settings/settingshardwarecontrol.h"
#include "settings/settingsmapping.h"
#include "settings/settingsmixerui.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingsrecordui.h"
#include "settings/settingswindow.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/support/fakedevicelayer.h"

namespace {

// The generic two-deck layout in the build tree's copy of share/orvato,
// from the benchmark's folder (<build>/bin).
constexpr char kGenericMapping[] = "/../share/orvato/midi/Generic two-deck controller.xml";

// Fake MIDI ports, and `count` fake cards of eight outputs and eight
// inputs ("Card N", id "usb-N") in the device layer.
void useFakeCards(dj::test::FakeDeviceLayer& layer, int count) {
  using dj::audio::DeviceLayer;
  static std::atomic<qint64> ms{0};
  dj::midi::MidiController::setBackends(
      dj::midi::fakeControllerBackends(std::make_shared<dj::platform::FakeMidiBackend>(), ms));
  for (int i = 0; i < count; ++i) {
    const QByteArray n = QByteArray::number(i);
    layer.add(DeviceLayer::Output, "Card " + n, "usb-" + n, 0, 8);
    layer.add(DeviceLayer::Record, "Card " + n, "usb-" + n, 8, 0);
  }
}

QMap<QString, QString> manyGenres(int count) {
  QMap<QString, QString> genres;
  for (int i = 0; i < count; ++i)
    genres.insert(QString("Genre %1").arg(i, 5, 10, QChar('0')),
                  QColor::fromRgb(QRgb(0x9e3779b9u * unsigned(i))).name());
  return genres;
}

// A shown table emptied and refilled, as the page does at every opening;
// with `repaint` the table's next paint is included.
void setGenres(benchmark::State& state, bool repaint) {
  const QMap<QString, QString> genres = manyGenres(int(state.range(0)));
  GenreWidget table;
  applyGenreTableLook(&table);
  table.resize(175, 400);
  table.show();
  QApplication::processEvents();
  for (auto _ : state) {
    table.clearGenres();
    table.setGenres(genres);
    if (repaint) table.viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_SetGenres(benchmark::State& state) { setGenres(state, false); }
void BM_SetGenresAndPaint(benchmark::State& state) { setGenres(state, true); }
BENCHMARK(BM_SetGenres)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetGenresAndPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The pages as the start-up registers them.
void registerPages() {
  auto* store = dj::settings_manager::instance();
  if (store->panel(Settings_About)) return;
  for (int category :
       {Settings_Audio, Settings_Mapping, Settings_Keyboard, Settings_Mixer, Settings_Browser})
    store->addPanel(category, new dj::settings_panel(SettingsCategory_enum(category)));
  auto* group = new dj::settings_panel_group();
  group->add_panel(new dj::settings_panel(Settings_General));
  group->add_panel(new dj::settings_panel(Settings_Record));
  store->addPanel(Settings_General, group);
  store->addPanel(Settings_About, new dj::settings_about(nullptr));
}

// One step of the window's cycle on the GUI thread, 50 times; "max_ms" is
// the slowest. Ok's file write runs on the store's worker and is waited for
// outside the timing.
enum Step { Open, Ok, Cancel };
void BM_SettingsWindow(benchmark::State& state) {
  dj::installSettingsWindow();
  registerPages();
  auto* store = dj::settings_manager::instance();
  auto* window = store->window();
  window->resize(1280, 800);
  const auto step = Step(state.range(0));
  // The first opening of a run polishes every page once; it is measured
  // apart ("first_ms").
  QElapsedTimer first;
  first.start();
  store->show_window(true);
  window->repaint();
  state.counters["first_ms"] = first.nsecsElapsed() / 1e6;
  store->close_window(false);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (step != Open) store->show_window(true);
    QApplication::processEvents();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    if (step == Open) {
      store->show_window(true);
      window->repaint();
    } else if (step == Ok) {
      window->apply_settings();
    } else {
      window->cancel_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    state.PauseTiming();
    if (step == Open) store->close_window(false);
    store->waitForWrites();
    state.ResumeTiming();
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_SettingsWindow)
    ->ArgName("open_ok_cancel")
    ->Arg(Open)
    ->Arg(Ok)
    ->Arg(Cancel)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// The hidden window's preparation as the start-up asks for it, from a new
// store with the start-up's pages and the audio page itself, over two fake
// cards: each step's processor time on the GUI thread. A step is one
// event of the program's loop, so its time is a stall of the views.
// "dearest_step_ms" is the mean over the runs of a run's dearest step,
// "max_step_ms" the dearest of all, "steps" the steps of a run.
void BM_SettingsPreparation(benchmark::State& state) {
  dj::installSettingsWindow();
  dj::test::FakeDeviceLayer layer;
  useFakeCards(layer, 2);
  const auto threadCpuMs = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  };
  double worst = 0;
  double dearestSum = 0;
  int steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new store, as at start-up.
    dj::settings_manager::instance()->save();
    registerPages();
    auto* store = dj::settings_manager::instance();
    store->addPanel(Settings_Audio, new dj::audio::settings_audio());
    QApplication::processEvents();
    state.ResumeTiming();
    double dearest = 0;
    steps = 0;
    for (bool more = true; more; ++steps) {
      const double start = threadCpuMs();
      more = store->prepare_step();
      dearest = std::max(dearest, threadCpuMs() - start);
      state.PauseTiming();
      QApplication::processEvents();
      state.ResumeTiming();
    }
    worst = std::max(worst, dearest);
    dearestSum += dearest;
  }
  state.counters["dearest_step_ms"] = dearestSum / double(state.iterations());
  state.counters["max_step_ms"] = worst;
  state.counters["steps"] = steps;
  dj::settings_manager::instance()->save();
  dj::midi::MidiController::deleteInstance();
  dj::audio::AudioRouting::clear();
}
BENCHMARK(BM_SettingsPreparation)->Iterations(20)->Unit(benchmark::kMillisecond);

// The audio page over ten fake cards of eight outputs, the current one with
// 100 stored single-channel records: its load (the device lists, the
// routing's reading and 100 rows) and an apply of one changed channel.
// "max_ms" is the slowest of 50.
void BM_AudioPage(benchmark::State& state) {
  dj::test::FakeDeviceLayer layer;
  useFakeCards(layer, 10);
  auto* store = dj::settings_manager::instance();
  store->setValue(0, "default-output", "Card 3;usb-3");
  store->setValue(0, "audio-elements-num", "100");
  for (int k = 1; k <= 100; ++k) {
    QMap<QString, QString> attrs{{"type", QString::number(k % 2)},
                                 {"device-name", "Card 3"},
                                 {"device-id", "usb-3"},
                                 {"mono", "1"},
                                 {"mono-type", "0"},
                                 {"channel", QString::number(k % 8)}};
    store->setValues(0, "audioelement" + QString::number(k), attrs);
  }
  const bool apply = state.range(0) == 1;
  double worst = 0;
  {
    dj::audio::settings_audio page;
    page.load_settings();
    state.counters["records"] = page.editedElements().size();
    int flip = 0;
    for (auto _ : state) {
      // The event loop runs between two openings of the window.
      state.PauseTiming();
      QApplication::processEvents();
      if (apply) {
        auto* channel = page.routingRows()[0]->findChild<QComboBox*>("comboChannel");
        channel->setCurrentIndex(++flip % 2);
      }
      state.ResumeTiming();
      QElapsedTimer timer;
      timer.start();
      if (apply)
        page.apply_settings();
      else
        page.load_settings();
      worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
  }
  state.counters["max_ms"] = worst;
  dj::midi::MidiController::deleteInstance();
  dj::audio::AudioRouting::clear();
}
BENCHMARK(BM_AudioPage)
    ->ArgName("load_apply")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// The recording page's load (its six keys read and checked) and an
// accepted save (the path checked, six keys written, the options published
// and announced). "max_ms" is the slowest of 50.
void BM_RecordPage(benchmark::State& state) {
  dj::audio::settings_record_ui page;
  auto* path = page.findChild<QLineEdit*>("lineEdit");
  const QString folder = QDir::tempPath() + "/sets";
  const bool save = state.range(0) == 1;
  double worst = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QApplication::processEvents();
    if (save) path->setText(folder + QString("/set%1.wav").arg(++n % 2));
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    if (save) {
      page.apply_settings();
      page.save_settings();
    } else {
      page.load_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_RecordPage)
    ->ArgName("load_save")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// The general page's reload (every opening of the window, every Cancel)
// and its accepted save (Ok: keys written, theme step, record published,
// reload), 200 times each; "max_ms" is the slowest.
enum GeneralStep { Load, AcceptedSave };
void BM_GeneralPage(benchmark::State& state) {
  static dj::settings_general_ui* page = new dj::settings_general_ui();
  const auto step = GeneralStep(state.range(0));
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (step == Load) {
      page->load_settings();
    } else {
      page->apply_settings();
      page->save_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_GeneralPage)
    ->ArgName("load_ok")
    ->Arg(Load)
    ->Arg(AcceptedSave)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The mixer page's reload and accepted save (store, record, the engine's
// signal), 200 times each; "max_ms" is the slowest.
void BM_MixerPage(benchmark::State& state) {
  static dj::settings_mixer_ui* page = new dj::settings_mixer_ui();
  const bool save = state.range(0) == 1;
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (save) {
      page->apply_settings();
      page->save_settings();
    } else {
      page->load_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_MixerPage)
    ->ArgName("load_ok")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// One mouse move while a Custom point is dragged on the canvas: both
// filters, the clamp, the sort, the signal and the repaint request.
void BM_CurveDragMove(benchmark::State& state) {
  MixerWidget canvas;
  canvas.setFixedSize(200, 200);
  canvas.deckB()->setEditable(true);
  canvas.deckB()->setPoints(QPolygonF{{0, 200}, {13, 0}, {100, 0}, {200, 0}});
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 0), QPointF(100, 0), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&canvas, &press);
  double worst = 0;
  int y = 0;
  for (auto _ : state) {
    y = (y + 7) % 200;
    QMouseEvent move(QEvent::MouseMove, QPointF(100, y), QPointF(100, y), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&canvas, &move);
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_CurveDragMove)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// One hot-plug on the hardware page: a chosen controller appears and its
// new editor loads the generic two-deck layout (its stored mapping). Only the
// page's synchronisation is timed; the hub's rescan and the unplug are not.
void BM_HardwareHotPlug(benchmark::State& state) {
  QTemporaryDir dir;
  const dj::MappingFolders folders{dir.path() + "/user", dir.path() + "/factory"};
  const QString generic = QCoreApplication::applicationDirPath() + kGenericMapping;
  std::atomic<qint64> ms{0};
  auto midi = std::make_shared<dj::platform::FakeMidiBackend>();
  dj::midi::ControllerBackends backends;
  backends.midi = midi;
  backends.hid = std::make_shared<dj::platform::FakeHidBackend>();
  backends.clock.seconds = [&ms] { return ms.load() / 1000.0; };
  backends.clock.pause = [&ms] { ms += 20; };
  backends.monitorIntervalMs = 3600000;
  dj::midi::MidiController::setBackends(backends);
  dj::console_id deck;
  deck.names = {"Deck"};
  auto* store = dj::settings_manager::instance();
  store->setValue(Settings_Midi, "midi-devices",
                  QString::fromLatin1(QUrl::toPercentEncoding(deck.toString() + ";")));
  store->setValue(Settings_Midi, "midi-device-map-pairs", dj::writeMappingPairs({{deck, generic}}));
  auto* hub = dj::midi::MidiController::instance();
  auto rescan = [hub] {
    bool done = false;
    QObject::connect(
        hub, &dj::midi::MidiController::midi_device_changed, hub, [&done] { done = true; },
        Qt::SingleShotConnection);
    hub->receiveMIDIDevChanged();
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  };
  double worst = 0;
  {
    dj::settings_hardware_control page(nullptr, folders);
    for (auto _ : state) {
      state.PauseTiming();
      midi->addPort("Deck", 24, 0);
      rescan();
      state.ResumeTiming();
      QElapsedTimer timer;
      timer.start();
      page.update_midi_device_list();
      worst = std::max(worst, timer.nsecsElapsed() / 1e6);
      state.PauseTiming();
      if (dj::controllerEditors().size() != 1) state.SkipWithError("no editor was made");
      midi->removePort(24, 0);
      rescan();
      page.update_midi_device_list();
      state.ResumeTiming();
    }
  }
  state.counters["max_ms"] = worst;
  dj::midi::MidiController::deleteInstance();
  dj::configuredControllers().clear();
}
BENCHMARK(BM_HardwareHotPlug)->Iterations(50)->Unit(benchmark::kMillisecond);

// The keyboard frame with 1,000 shortcuts: an import that reads the file
// and fills the table, and an Ok that writes the user's file (and hands the
// list to the main window's store).
enum KeyboardStep { ImportFile, OkWrite };

void BM_KeyboardShortcuts(benchmark::State& state) {
  QTemporaryDir dir;
  const dj::MappingFolders folders{dir.path() + "/user", dir.path() + "/factory"};
  const dj::KeyboardFolders keyboard{dir.path() + "/data", dir.path() + "/application"};
  dj::midi::ControllerBackends backends;
  backends.midi = std::make_shared<dj::platform::FakeMidiBackend>();
  backends.hid = std::make_shared<dj::platform::FakeHidBackend>();
  backends.monitorIntervalMs = 3600000;
  dj::midi::MidiController::setBackends(backends);

  QList<dj::keyboard_binding> many;
  for (int i = 0; i < 1000; ++i) {
    dj::keyboard_binding b;
    b.key = QKeySequence(Qt::Key(Qt::Key_A + i % 26) | (i % 3 ? Qt::CTRL : Qt::SHIFT));
    b.action = dj::UI_play_pause;
    b.channel = 1 + i % 2;
    b.value = dj::parse_control_value(i % 2 ? "auto temporary" : QString::number(i));
    many.append(b);
  }
  const QString file = dir.path() + "/thousand.xml";
  if (!dj::writeKeyboardFile(file, many)) state.SkipWithError("the file could not be written");
  dj::MessageBoxProvider::setFileNameAnswerer([file](dj::MessageBoxProvider::FileMode,
                                                     const QString&, const QString&,
                                                     const QString&) { return file; });
  double worst = 0;
  {
    dj::settings_hardware_control page(nullptr, folders, keyboard);
    page.resize(800, 600);
    page.show();
    page.on__ImportKeyboardMapPushButton_clicked();
    for (auto _ : state) {
      QElapsedTimer timer;
      timer.start();
      if (state.range(0) == ImportFile)
        page.on__ImportKeyboardMapPushButton_clicked();
      else
        page.apply_settings();
      worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
    if (page.editedShortcuts().size() != 1000) state.SkipWithError("the file was not read");
    state.counters["rows"] = double(page.editedShortcuts().size());
  }
  state.counters["max_ms"] = worst;
  dj::MessageBoxProvider::setFileNameAnswerer({});
  dj::midi::MidiController::deleteInstance();
  dj::configuredControllers().clear();
}
BENCHMARK(BM_KeyboardShortcuts)
    ->ArgName("import_ok")
    ->Arg(ImportFile)
    ->Arg(OkWrite)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// The mapping page over 50 mapping files: showing it (one controller, so
// the list loads at once) and an Apply that hands another file to the
// controller's editor.
enum MappingStep { ShowList, ApplyChoice };
void BM_MappingPage(benchmark::State& state) {
  QTemporaryDir dir;
  const dj::MappingFolders folders{dir.path() + "/user", dir.path() + "/factory"};
  QDir().mkpath(folders.user);
  QDir().mkpath(folders.factory);
  const QString generic = QCoreApplication::applicationDirPath() + kGenericMapping;
  QFile source(generic);
  source.open(QIODevice::ReadOnly);
  const QByteArray layout = source.readAll();
  for (int i = 0; i < 50; ++i) {
    QFile file(QString("%1/Deck %2.xml").arg(i < 25 ? folders.factory : folders.user).arg(i));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(layout).replace(
        "<midi map-name=\"Generic two-deck controller\"",
        QString("<midi name=\"Deck\" map-name=\"Deck %1\"").arg(i).toUtf8()));
  }
  std::atomic<qint64> ms{0};
  auto midi = std::make_shared<dj::platform::FakeMidiBackend>();
  midi->addPort("Deck", 24, 0);
  dj::midi::ControllerBackends backends;
  backends.midi = midi;
  backends.hid = std::make_shared<dj::platform::FakeHidBackend>();
  backends.clock.seconds = [&ms] { return ms.load() / 1000.0; };
  backends.clock.pause = [&ms] { ms += 20; };
  backends.monitorIntervalMs = 3600000;
  dj::midi::MidiController::setBackends(backends);
  auto* hub = dj::midi::MidiController::instance();
  hub->init();
  while (hub->scanRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  dj::console_id deck;
  deck.names = {"Deck"};
  dj::configuredControllers() = {deck};
  dj::controllerEditors().append(new dj::midi_controller_edit(deck, QString(), nullptr, folders));
  const auto step = MappingStep(state.range(0));
  double worst = 0;
  {
    dj::settings_mapping page(nullptr, folders);
    page.show();
    auto* table = page.findChild<QTableWidget*>("_mapping_table");
    int row = 0;
    for (auto _ : state) {
      QElapsedTimer timer;
      if (step == ShowList) {
        state.PauseTiming();
        page.hide();
        state.ResumeTiming();
        timer.start();
        page.show();
      } else {
        state.PauseTiming();
        row = (row + 1) % table->rowCount();
        table->selectRow(row);
        state.ResumeTiming();
        timer.start();
        page.apply_settings();
      }
      worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
    state.counters["rows"] = table->rowCount();
  }
  state.counters["max_ms"] = worst;
  qDeleteAll(dj::controllerEditors());
  dj::controllerEditors().clear();
  dj::midi::MidiController::deleteInstance();
  dj::configuredControllers().clear();
}
BENCHMARK(BM_MappingPage)
    ->ArgName("list_apply")
    ->Arg(ShowList)
    ->Arg(ApplyChoice)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The browser page over the generated 100,000-track library, loaded as at
// a start: an opening of the settings window (the page's load, with the
// library's genres joined), an accepted save, and the export slot, which
// returns while its worker copies the file.
QString g_libraryPath;

dj::settings_browser& browserPage() {
  using dj::dbase::YPlaylistDatabase;
  static dj::settings_browser* page = [] {
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", g_libraryPath);
    auto* created = new dj::settings_browser();
    if (db->allTracks().isEmpty()) db->loadAllTracks(nullptr, nullptr);
    return created;
  }();
  return *page;
}

void BM_BrowserPageLoad(benchmark::State& state) {
  dj::settings_browser& page = browserPage();
  for (auto _ : state) page.load_settings();
  state.counters["tracks"] = double(dj::dbase::YPlaylistDatabase::instance()->allTracks().size());
}
BENCHMARK(BM_BrowserPageLoad)->Unit(benchmark::kMillisecond);

void BM_BrowserPageSave(benchmark::State& state) {
  dj::settings_browser& page = browserPage();
  for (auto _ : state) {
    page.apply_settings();
    page.save_settings();
  }
}
BENCHMARK(BM_BrowserPageSave)->Unit(benchmark::kMillisecond);

// The slot's own time; the copy (VACUUM INTO of the whole file) is waited
// for outside the measurement.
void BM_BrowserExportSlot(benchmark::State& state) {
  dj::settings_browser& page = browserPage();
  const QString target = QFileInfo(g_libraryPath).absolutePath() + "/export.db";
  dj::MessageBoxProvider::setFileNameAnswerer(
      [target](auto, const QString&, const QString&, const QString&) { return target; });
  dj::MessageBoxProvider::setAnswerer([](QMessageBox&) { return int(QMessageBox::Ok); });
  QElapsedTimer copy;
  double copyMs = 0;
  for (auto _ : state) {
    page.ExportDatabase();
    state.PauseTiming();
    copy.start();
    while (page.exportRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    copyMs += copy.elapsed();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["copy_ms"] = copyMs / double(state.iterations());
  dj::MessageBoxProvider::setFileNameAnswerer(nullptr);
  dj::MessageBoxProvider::setAnswerer(nullptr);
}
BENCHMARK(BM_BrowserExportSlot)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // The store reads and writes config.xml under the home benchMain makes;
  // the browser page's rows read the library it generates there.
  return dj::bench::benchMain<QApplication>(argc, argv, g_libraryPath);
}
