// The whole main window under openbox: the program's show asks the engine
// for its values once, the manager's minimise and restore ask nothing; what
// the screen shows at three window sizes, with the extended browser and
// with the strips' panels switched by real clicks.
#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QTest>

#include "app/panelswitching.h"
#include "audio/records/enginerecords.h"
#include "mainwindow/resizableskinview.h"
#include "skin/controls/skinfonts.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

constexpr int kSkinViewWaitMs = 20000;
constexpr QRgb kSeparator = qRgb(0x33, 0x33, 0x33);

class ManagedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(manager.start(&why)) << why.toStdString();
    ASSERT_TRUE(input.isOpen());
    installSkinFonts();  // the skin's fonts as the program starts with them
    window = std::make_unique<resizable_skin_view>();
    QObject::connect(window.get(), &GUIView::send_ui_action, window.get(),
                     [this](UIActionEnum action, int, control_value) {
                       if (action == UI_refresh_ui) ++refreshes;
                     });
  }

  // Shows the window at size in the screen's top left corner and waits
  // until the server and the layouts agree on it.
  void showAt(QSize size) {
    window->setGeometry(QRect(QPoint(0, 0), size));
    if (!window->isVisible()) {
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kSkinViewWaitMs));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return window->size() == size && window->geometry() == input.serverGeometry(window.get());
        },
        kSkinViewWaitMs))
        << test::describe(window->geometry());
    settle();
  }
  void settle() {
    window->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
  QRect inWindow(QWidget* w) const {
    return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
  }
  // What the server shows of the whole window.
  QImage screen() const {
    return test::onScreen(window.get()).convertToFormat(QImage::Format_RGB32);
  }
  // Whether the column x of shot is the separator's grey from top to bottom.
  static bool greyColumn(const QImage& shot, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y)
      if (shot.pixel(x, y) != kSeparator) return false;
    return true;
  }

  test::TestEngine engine;
  dj::test::WindowManager manager;
  dj::test::XInput input;
  std::unique_ptr<resizable_skin_view> window;
  int refreshes = 0;
};

TEST_F(ManagedWindow, OnlyTheProgramsShowAsksForTheEnginesValues) {
  showAt(QSize(1280, 800));
  EXPECT_EQ(refreshes, 1);
  window->receive_action(UI_minimize, 0, control_value());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window->isMinimized() && !window->windowHandle()->isExposed(); },
                      kSkinViewWaitMs));
  ASSERT_TRUE(manager.restore(window.get()));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window->windowHandle()->isExposed() && !window->isMinimized(); },
                      kSkinViewWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(refreshes, 1);
  test::saveScreenScreenshot(QStringLiteral("main-restored"));
}

TEST_F(ManagedWindow, TheCentreColumnBetweenItsSeparatorsAtThreeSizes) {
  Ui::resizable_skin& f = *window->form();
  for (QSize size : {QSize(1024, 600), QSize(1280, 800), QSize(1920, 1080)}) {
    const QString name = QStringLiteral("main-%1x%2").arg(size.width()).arg(size.height());
    SCOPED_TRACE(name.toStdString());
    showAt(size);
    const QImage shot = screen();
    EXPECT_FALSE(test::saveScreenshot(name, shot).isEmpty());
    const QRect left = inWindow(f.line), centre = inWindow(f.central_widget),
                right = inWindow(f.line_2);
    EXPECT_EQ(left.width(), 1);
    EXPECT_EQ(right.width(), 1);
    EXPECT_EQ(centre.width(), 228);
    EXPECT_EQ(centre.left(), left.right() + 1);
    EXPECT_EQ(right.left(), centre.right() + 1);
    EXPECT_TRUE(greyColumn(shot, left.x(), left.top(), left.bottom()));
    EXPECT_TRUE(greyColumn(shot, right.x(), right.top(), right.bottom()));
    // The columns beside them are not the separator's.
    EXPECT_FALSE(greyColumn(shot, left.x() - 1, left.top(), left.bottom()));
    EXPECT_FALSE(greyColumn(shot, right.x() + 1, right.top(), right.bottom()));
  }
}

TEST_F(ManagedWindow, TheExtendedBrowserGivesTheLibraryTheRoom) {
  Ui::resizable_skin& f = *window->form();
  showAt(QSize(1280, 800));
  const int browserTop = inWindow(f.main_skin_browser).top();
  window->received_audio_property_changed(AUDIO_EXTEND_BROWSER, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.all_deck_widget->height() == 210; }, kSkinViewWaitMs));
  settle();
  const QRect deckRow = inWindow(f.all_deck_widget);
  const QRect browser = inWindow(f.main_skin_browser);
  EXPECT_EQ(deckRow.height(), 210);
  EXPECT_GT(browser.top(), deckRow.bottom());
  EXPECT_LT(browser.top(), browserTop);
  // On screen: the rule under the deck row, the library below it.
  const QImage shot = screen();
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("main-extended-browser"), shot).isEmpty());
  const QRect rule = inWindow(f.line_7);
  EXPECT_EQ(rule.top(), deckRow.bottom() + 1);
  EXPECT_EQ(shot.pixel(rule.center().x(), rule.top()), kSeparator);
  EXPECT_FALSE(f.Deck1_subwidget->isVisible());
  EXPECT_FALSE(f.crossfader_frame->isVisible());
}

// The engine's part of a panel switch: the answer 97 with the switched
// list, as the engine gives it for show_panel and the macro-effect toggle.
class PanelAnswers : public QObject {
 public:
  explicit PanelAnswers(resizable_skin_view* window) : m_window(window) {
    connect(window, &GUIView::send_ui_action, this,
            [this](UIActionEnum action, int channel, control_value value) {
              if (action != UI_show_panel && action != UI_toggle_macro_fx_panel) return;
              Panel_info info = value.payload.value<Panel_info>();
              if (!info.visible_panels.isEmpty()) {
                m_visible = info.visible_panels;
                m_groupsByName = info.panel_groups_by_name;
                m_groups = info.panel_groups;
              }
              info.name = value.text;
              info.panels.clear();
              info.visible_panels = switch_panels(m_visible, value.text, m_groupsByName, m_groups);
              m_window->received_audio_property_changed(AUDIO_PANEL_REQUEST, channel,
                                                        QVariant::fromValue(info));
            });
    window->show_visible_panels();
  }

 private:
  resizable_skin_view* m_window;
  QStringList m_visible;
  PanelGroupsByName m_groupsByName;
  PanelNamesByGroup m_groups;
};

TEST_F(ManagedWindow, StripPanelsSwitchedByRealClicks) {
  PanelAnswers engineAnswers(window.get());
  Ui::resizable_skin& f = *window->form();
  showAt(QSize(1280, 800));
  auto centreOf = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  QWidget* assign = f.assign_frame_A->findChild<QWidget*>("pushButton_18");
  QWidget* macro = f.macro_fx_frame_deck1->findChild<QWidget*>("enable_macro_fx_knob_button");
  QWidget* bpm = f.deck1_song_info->findChild<QWidget*>("pushButton_9");
  ASSERT_TRUE(assign && macro && bpm);
  QWidget* slider = f.double_slider1_frame->findChild<QWidget*>("panel1_slider");
  QWidget* knob = f.macro_fx_knob_frame->findChild<QWidget*>("macro_fx_enabled_panel");
  QWidget* editing = f.deck1_song_info->findChild<QWidget*>("beatgrid_edit");
  // Inside the 36 x 8 panels, not on the buttons' cut-off part.
  input.moveTo(assign->mapToGlobal(QPoint(18, 4))).press().release();
  input.waitUntil([&] { return slider->isVisible(); });
  input.moveTo(macro->mapToGlobal(QPoint(18, 4))).press().release();
  input.waitUntil([&] { return knob->isVisible(); });
  input.moveTo(centreOf(bpm)).press().release();
  input.waitUntil([&] { return editing->isVisible(); });
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  settle();
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("main-panels-switched"), screen()).isEmpty());
  // Deck 2 kept its blank frames, its disabled knob and its song details.
  EXPECT_FALSE(f.double_slider1_frame2->findChild<QWidget*>("panel1_slider")->isVisible());
  EXPECT_FALSE(f.macro_fx_knob_frame2->findChild<QWidget*>("macro_fx_enabled_panel")->isVisible());
  EXPECT_FALSE(f.deck2_song_info->findChild<QWidget*>("beatgrid_edit")->isVisible());
}

}  // namespace
}  // namespace dj::view
