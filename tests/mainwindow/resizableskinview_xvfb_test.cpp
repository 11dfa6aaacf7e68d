// The whole main window under openbox: the program's show asks the engine
// for its values once, the manager's minimise and restore ask nothing; what
// the screen shows at three window sizes and with the extended browser.
#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QTest>

#include "mainwindow/resizableskinview.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

constexpr int kWaitMs = 20000;
constexpr QRgb kSeparator = qRgb(0x33, 0x33, 0x33);

class ManagedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(manager.start(&why)) << why.toStdString();
    ASSERT_TRUE(input.isOpen());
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
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return window->size() == size && window->geometry() == input.serverGeometry(window.get());
        },
        kWaitMs))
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
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->isMinimized() && !window->windowHandle()->isExposed(); }, kWaitMs));
  ASSERT_TRUE(manager.restore(window.get()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->windowHandle()->isExposed() && !window->isMinimized(); }, kWaitMs));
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.all_deck_widget->height() == 210; }, kWaitMs));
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

}  // namespace
}  // namespace dj::view
