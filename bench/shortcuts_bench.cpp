// The main window's keyboard shortcuts: rebuilding them from a long list,
// and the way from a key press to the action leaving the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>

#include "app/keyboardbindings.h"
#include "mainwindow/guiview.h"

namespace {

using Clock = std::chrono::steady_clock;

// count bindings on distinct keys: letters, digits and F-keys under each
// combination of Shift, Ctrl and Alt.
QList<dj::keyboard_binding> manyBindings(int count) {
  QList<int> keys;
  for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) keys.append(k);
  for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys.append(k);
  for (int k = Qt::Key_F1; k <= Qt::Key_F24; ++k) keys.append(k);
  const Qt::KeyboardModifiers combos[] = {
      Qt::NoModifier,
      Qt::ShiftModifier,
      Qt::ControlModifier,
      Qt::AltModifier,
      Qt::ShiftModifier | Qt::ControlModifier,
      Qt::ShiftModifier | Qt::AltModifier,
      Qt::ControlModifier | Qt::AltModifier,
      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier};
  QList<dj::keyboard_binding> list;
  for (int i = 0; i < count; ++i) {
    dj::keyboard_binding b;
    b.key = QKeySequence(
        QKeyCombination(combos[(i / keys.size()) % 8], Qt::Key(keys[i % keys.size()])));
    b.action = dj::UI_play_pause;
    b.channel = 1 + i % 2;
    b.value = dj::parse_control_value(i % 3 ? "0" : "auto temporary");
    list.append(b);
  }
  return list;
}

void BM_RebuildShortcuts(benchmark::State& state) {
  dj::keyboardMappingStore = manyBindings(int(state.range(0)));
  dj::view::GUIView hub;
  for (auto _ : state) hub.app_settings_changed(Settings_Keyboard);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  dj::keyboardMappingStore.clear();
}
BENCHMARK(BM_RebuildShortcuts)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);

// From the key event entering the active window to send_ui_action; the
// release, outside the measured time, lets the shortcut go again.
void BM_KeyPressToAction(benchmark::State& state) {
  dj::keyboardMappingStore = manyBindings(500);
  dj::view::GUIView hub;
  Clock::time_point sentAt;
  QObject::connect(&hub, &dj::view::GUIView::send_ui_action,
                   [&](dj::UIActionEnum, int, dj::control_value v) {
                     if (v.pressed) sentAt = Clock::now();
                   });
  hub.show();
  hub.activateWindow();
  if (!QTest::qWaitForWindowActive(&hub)) {
    state.SkipWithError("the window never became active");
    return;
  }
  int misses = 0;
  for (auto _ : state) {
    sentAt = {};
    const Clock::time_point start = Clock::now();
    QTest::simulateEvent(hub.windowHandle(), true, Qt::Key_Q, Qt::NoModifier, "q", false);
    if (sentAt == Clock::time_point()) ++misses;
    state.SetIterationTime(std::chrono::duration<double>(sentAt - start).count());
    QTest::simulateEvent(hub.windowHandle(), false, Qt::Key_Q, Qt::NoModifier, "q", false);
  }
  if (misses) state.SkipWithError("a press sent nothing");
  dj::keyboardMappingStore.clear();
}
BENCHMARK(BM_KeyPressToAction)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
