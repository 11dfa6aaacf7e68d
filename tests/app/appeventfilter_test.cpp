#include "app/appeventfilter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "platform/system/touchkeyboard.h"

namespace {

struct FakeKeyboard : dj::platform::TouchKeyboard {
  int shown = 0;
  int hidden = 0;
  bool visible = false;
  void show() override {
    ++shown;
    visible = true;
  }
  void hide() override {
    ++hidden;
    visible = false;
  }
  bool isVisible() override { return visible; }
};

// A window with a text field and a button, watched by the filter the way
// the program installs it.
class TouchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application pairs a press with the one before it, from any
    // earlier case, into a double click when they come close enough in
    // time (wherever they were): a case's first tap would reach the field
    // as a double click, not a press. No press here pairs with another.
    doubleClickInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
    auto fake = std::make_unique<FakeKeyboard>();
    keyboard = fake.get();
    filter = std::make_unique<AppEventFilter>(std::move(fake));
    qApp->installEventFilter(filter.get());
    auto* layout = new QVBoxLayout(&window);
    edit = new QLineEdit;
    button = new QPushButton("Go");
    other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(other);
    window.resize(200, 150);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  void TearDown() override {
    qApp->removeEventFilter(filter.get());
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickInterval);
  }

  void tap(QWidget* widget) {
    const QPoint at = widget->mapTo(&window, widget->rect().center());
    QTest::touchEvent(&window, touchScreen).press(0, at, &window);
    QTest::touchEvent(&window, touchScreen).release(0, at, &window);
    QCoreApplication::processEvents();
  }

  int doubleClickInterval = 0;
  QPointingDevice* touchScreen = QTest::createTouchDevice();
  QWidget window;
  QLineEdit* edit = nullptr;
  QLineEdit* other = nullptr;
  QPushButton* button = nullptr;
  FakeKeyboard* keyboard = nullptr;
  std::unique_ptr<AppEventFilter> filter;
};

// What a tap on a text field delivers on Qt 6: the touch reaches the
// window, the field gets a mouse press and release made from it, and no
// input-panel event at all (the field asks QInputMethod instead). Even an
// input-panel event sent to a widget never reaches application filters.
TEST_F(TouchFixture, ATapOnATextFieldArrivesAsTouchAndSynthesisedMouse) {
  struct Recorder : QObject {
    QObject* edit = nullptr;
    QList<QPair<QObject*, QEvent::Type>> seen;
    QList<Qt::MouseEventSource> sources;
    bool eventFilter(QObject* watched, QEvent* event) override {
      seen << qMakePair(watched, event->type());
      if (watched == edit && event->type() == QEvent::MouseButtonRelease)
        sources << static_cast<QMouseEvent*>(event)->source();
      return false;
    }
  } recorder;
  recorder.edit = edit;
  qApp->installEventFilter(&recorder);
  tap(edit);
  for (QEvent::Type type : {QEvent::RequestSoftwareInputPanel, QEvent::CloseSoftwareInputPanel}) {
    QEvent event(type);
    QApplication::sendEvent(edit, &event);
  }
  qApp->removeEventFilter(&recorder);

  auto count = [&](QObject* watched, QEvent::Type type) {
    return recorder.seen.count(qMakePair(watched, type));
  };
  EXPECT_EQ(count(window.windowHandle(), QEvent::TouchBegin), 1);
  EXPECT_EQ(count(edit, QEvent::MouseButtonPress), 1);
  EXPECT_EQ(count(edit, QEvent::MouseButtonRelease), 1);
  EXPECT_EQ(count(edit, QEvent::MouseButtonDblClick), 0);
  EXPECT_EQ(recorder.sources, QList<Qt::MouseEventSource>{Qt::MouseEventSynthesizedByQt});
  for (const auto& event : recorder.seen) {
    EXPECT_NE(event.second, QEvent::RequestSoftwareInputPanel);
    EXPECT_NE(event.second, QEvent::CloseSoftwareInputPanel);
  }
}

TEST_F(TouchFixture, AMouseUserNeverGetsTheKeyboard) {
  QTest::mouseClick(edit, Qt::LeftButton);
  QEvent request(QEvent::RequestSoftwareInputPanel);
  QApplication::sendEvent(edit, &request);
  EXPECT_EQ(keyboard->shown, 0);
  EXPECT_TRUE(edit->hasFocus());
}

TEST_F(TouchFixture, AfterATouchATappedTextFieldOpensTheKeyboardOnce) {
  QSignalSpy clicked(button, &QPushButton::clicked);
  tap(button);
  EXPECT_EQ(keyboard->shown, 0);
  EXPECT_EQ(clicked.count(), 1);  // the filter swallowed nothing
  tap(edit);
  EXPECT_EQ(keyboard->shown, 1);
  EXPECT_TRUE(edit->hasFocus());
  // A mouse click (not made from a touch) does not count as a tap.
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(keyboard->shown, 1);
  // The field losing the focus hides the keyboard, once.
  EXPECT_EQ(keyboard->hidden, 1);
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_EQ(keyboard->hidden, 1);
}

// Qt 6 keeps these events from application filters (above), so the
// filter is called as the application would call it.
TEST_F(TouchFixture, InputPanelEventsOpenAndCloseTheKeyboard) {
  tap(button);
  struct Case {
    QWidget* target;
    QEvent::Type type;
    bool visibleBefore;
    int shown, hidden;
  } const cases[] = {
      {edit, QEvent::RequestSoftwareInputPanel, false, 1, 0},
      {button, QEvent::RequestSoftwareInputPanel, false, 0, 0},
      {edit, QEvent::CloseSoftwareInputPanel, true, 0, 1},
      {button, QEvent::CloseSoftwareInputPanel, true, 0, 1},
      {edit, QEvent::CloseSoftwareInputPanel, false, 0, 0},
  };
  for (const Case& c : cases) {
    keyboard->shown = keyboard->hidden = 0;
    keyboard->visible = c.visibleBefore;
    QEvent event(c.type);
    EXPECT_FALSE(filter->eventFilter(c.target, &event));
    EXPECT_EQ(keyboard->shown, c.shown) << int(c.type);
    EXPECT_EQ(keyboard->hidden, c.hidden) << int(c.type);
  }
}

}  // namespace
