// Plug-in editors embedded in native windows, on a virtual X server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>
#include <thread>

#include "audio/effects/caudioeffectvst.h"
#include "audio/effects/plugineditorwindow.h"
#include "tests/audio/effects/x11windowquery.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/platform/sound/lv2fixture.h"

namespace dj::test {
namespace {

using dj::audio::CAudioEffectVST;

// An editor that draws with Xlib and cairo, no OpenGL.
constexpr const char* kEditorBundle = "lsp-plugins.lv2";
constexpr const char* kEditorPlugin = "comp_delay_mono";
constexpr const char* kEditorUri = "http://lsp-plug.in/plugins/lv2/comp_delay_mono";

std::optional<QSize> viewableSize(unsigned long window) {
  const X11WindowState s = queryX11Window(window);
  return s.viewable ? std::optional<QSize>(QSize(s.width, s.height)) : std::nullopt;
}

// Runs the event loop until `done` or a few seconds passed.
template <typename Fn>
bool waitFor(Fn done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return done();
}

class PluginEditor : public GraphTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    GraphTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    const std::string folder = m_dir.path().toStdString() + "/LV2 Plugins";
    // Of the editor's bundle only the one plug-in: a scan of the whole
    // bundle's data takes seconds under AddressSanitizer.
    ASSERT_TRUE(linkLv2Bundles(folder, {kAmpBundle}));
    ASSERT_TRUE(linkLv2BundlePlugins(folder, kEditorBundle, {kEditorPlugin}));
    ASSERT_GT(snd::plugin().pluginScan(folder.c_str(), nullptr, nullptr), 1);
    stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &gen);
    ASSERT_NE(stream, 0u);
  }
  void TearDown() override {
    if (stream) core().streamFree(stream);
    if (stream) GraphTest::TearDown();
  }
  QTemporaryDir m_dir;
  Generator gen{constantPerChannel, 2, 48000.0};
  uint32_t stream = 0;
};

TEST_F(PluginEditor, OpensAWindowOfTheEditorsSizeAndClosesIt) {
  auto effect = std::make_unique<CAudioEffectVST>(kEditorUri);
  effect->attach(stream);
  ASSERT_NE(effect->handle(), 0u);
  snd_plugin_info info{};
  ASSERT_TRUE(snd::plugin().pluginGetInfo(effect->handle(), &info));
  EXPECT_EQ(info.has_editor, 1);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(effect->setActive(true, 1000));
    ASSERT_NE(effect->editorWindow(), nullptr);
    const unsigned long id = effect->editorWindow()->winId();
    ASSERT_TRUE(snd::plugin().pluginGetInfo(effect->handle(), &info));
    ASSERT_GT(info.editor_width, 0u);
    ASSERT_GT(info.editor_height, 0u);
    const QSize expected(int(info.editor_width), int(info.editor_height));
    EXPECT_TRUE(waitFor([&] { return viewableSize(id) == expected; }))
        << (viewableSize(id) ? viewableSize(id)->width() : -1);
    EXPECT_EQ(effect->editorWindow()->windowTitle(), "VST plugin config");

    if (round == 0) {
      // Switched off: the window goes.
      ASSERT_TRUE(effect->setActive(false, 1000));
    } else {
      // Deleted: the editor and its window go with the effect.
      effect.reset();
    }
    EXPECT_TRUE(waitFor([&] { return !viewableSize(id); }));
    if (effect) {
      EXPECT_EQ(effect->editorWindow(), nullptr);
    }
  }
}

// The engine rebuilds a deck's outputs while the editor is open: on its
// own thread it moves the effect to the new channel, once with the old
// channel still there and once after freeing it first. The editor is never
// freed on the engine's thread (its X window is still inside ours when the
// engine is done); the GUI thread closes it, then the plug-in goes, and the
// effect plays on the new channel. Under AddressSanitizer nothing is used
// after it was freed.
TEST_F(PluginEditor, AnEditorOpenWhileTheEngineRebuildsTheOutputsClosesOnTheGuiThread) {
  auto effect = std::make_unique<CAudioEffectVST>(kEditorUri);
  effect->attach(stream);
  uint32_t current = stream;
  for (const bool freeChannelFirst : {false, true}) {
    SCOPED_TRACE(freeChannelFirst);
    ASSERT_TRUE(effect->setActive(true, 1000));
    ASSERT_NE(effect->editorWindow(), nullptr);
    const unsigned long id = effect->editorWindow()->winId();
    ASSERT_TRUE(waitFor([&] { return viewableSize(id) && x11ChildCount(id) > 0; }));

    const uint32_t next = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &gen);
    ASSERT_NE(next, 0u);
    std::thread engine([&] {
      if (freeChannelFirst) core().streamFree(current);
      effect->attach(next);
    });
    engine.join();
    EXPECT_GT(x11ChildCount(id), 0) << "the editor was freed off the GUI thread";
    EXPECT_TRUE(waitFor([&] { return !viewableSize(id); }));
    EXPECT_EQ(effect->editorWindow(), nullptr);

    ASSERT_NE(effect->handle(), 0u);
    snd_plugin_info info{};
    EXPECT_TRUE(snd::plugin().pluginGetInfo(effect->handle(), &info));
    current = next;
  }
  effect.reset();
  core().streamFree(current);
}

TEST_F(PluginEditor, APluginWithoutAnEditorSwitchesWithNoWindow) {
  CAudioEffectVST amp(kAmpUri);
  amp.attach(stream);
  snd_plugin_info info{};
  ASSERT_TRUE(snd::plugin().pluginGetInfo(amp.handle(), &info));
  EXPECT_EQ(info.has_editor, 0);
  EXPECT_EQ(snd::plugin().pluginEmbedEditor(amp.handle(), 1), 0);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_NOTAVAIL);
  EXPECT_TRUE(amp.setActive(true, 1000));
  EXPECT_EQ(amp.editorWindow(), nullptr);
  EXPECT_TRUE(amp.setActive(false, 1000));
}

}  // namespace
}  // namespace dj::test
