/*
 * Runs message boxes, a menu and a drag through the provider with no user present: an answerer
 * function receives the object and returns the result a user would have given. Box results come
 * back through the message_box_closed signal, while execMenu and execDrag return theirs directly.
 * The provider and its answerers are shared by the tests, so a test that installs its own callback
 * replaces it again before its locals go out of scope.
 */
#include "app/messageboxprovider.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include "tests/support/testenv.h"

using dj::MessageBoxProvider;

TEST(MessageBoxProvider, AnswersCarryTheButtonAndTheRequestId) {
  auto* provider = MessageBoxProvider::instance();
  EXPECT_EQ(provider, MessageBoxProvider::instance());
  QSignalSpy spy(provider, &MessageBoxProvider::message_box_closed);

  dj::test::setBoxAnswer(QMessageBox::No);
  provider->show_message_box(QMessageBox::Question, "Engine", "Stop the recording?",
                             QMessageBox::Yes | QMessageBox::No, 7);
  dj::test::setBoxAnswer(QMessageBox::Ok);
  provider->show_message_box(QMessageBox::Warning, "Engine", "No Sound card detected",
                             QMessageBox::Ok, 8);

  // Nothing runs the event loop after the two calls, so both signals must have been emitted by the
  // time show_message_box returned. The first carries (No, 7), the second (Ok, 8).
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy[0][0].toInt(), int(QMessageBox::No));
  EXPECT_EQ(spy[0][1].toInt(), 7);
  EXPECT_EQ(spy[1][0].toInt(), int(QMessageBox::Ok));
  EXPECT_EQ(spy[1][1].toInt(), 8);
  EXPECT_EQ(dj::test::answeredBoxes(),
            (QStringList{"Stop the recording?", "No Sound card detected"}));
}

TEST(MessageBoxProvider, BoxesAreStyledChildrenOfTheMainWindowAndDeletedAfterUse) {
  QWidget window;
  auto* provider = MessageBoxProvider::instance();
  provider->set_parent_widget(&window);
  // QPointer turns null when the box is destroyed, so the deletion can be checked after the call
  // without touching a dangling pointer.
  QPointer<QMessageBox> seen;
  MessageBoxProvider::setAnswerer([&](QMessageBox& box) {
    seen = &box;
    EXPECT_EQ(box.parentWidget(), &window);
    EXPECT_EQ(box.windowTitle(), "Title");
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.styleSheet(), QString::fromLatin1(MessageBoxProvider::kStyleSheet));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    return int(QMessageBox::Yes);
  });
  provider->show_message_box(QMessageBox::Warning, "Title", "Text",
                             QMessageBox::Yes | QMessageBox::No, 1);
  // Checked while the window still lives, since its destructor would delete a leftover child box
  // and hide the leak.
  EXPECT_TRUE(seen.isNull());
  EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
  // The answerer holds references to this test's locals and the provider outlives the window on
  // the stack, so both are detached here.
  MessageBoxProvider::setAnswerer({});
  provider->set_parent_widget(nullptr);
}

TEST(MessageBoxProvider, AWindowClosedWhileItsBoxIsOpenIsHarmless) {
  // On the heap because the answerer deletes it while the box is open.
  auto* window = new QWidget;
  auto* provider = MessageBoxProvider::instance();
  provider->set_parent_widget(window);
  QSignalSpy spy(provider, &MessageBoxProvider::message_box_closed);
  MessageBoxProvider::setAnswerer([&](QMessageBox&) {
    delete window;  // takes the box with it
    return int(QMessageBox::Cancel);
  });
  provider->show_message_box(QMessageBox::Information, "Title", "Text", QMessageBox::Cancel, 3);
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy[0][0].toInt(), int(QMessageBox::Cancel));
  EXPECT_EQ(spy[0][1].toInt(), 3);
  // Nobody reset the parent, so the provider itself must notice that the window was destroyed.
  EXPECT_EQ(provider->parent_widget(), nullptr);
  MessageBoxProvider::setAnswerer({});
}

// Under the harness's answerers a menu is recorded and dismissed, and a
// drag is recorded and dropped nowhere; a test's own answerer chooses.
TEST(MessageBoxProvider, MenusAndDragsRunThroughTheAnswerers) {
  QWidget source;
  source.setObjectName("deck1_track");
  QMenu menu;
  menu.setObjectName("deck_type");
  menu.addAction("Deck");
  menu.addSeparator();
  QAction* sampler = menu.addAction("Sampler");
  EXPECT_EQ(MessageBoxProvider::execMenu(menu, QPoint(10, 20)), nullptr);
  ASSERT_EQ(dj::test::answeredMenus().size(), 1);
  const dj::test::AnsweredMenu answered = dj::test::answeredMenus()[0];
  EXPECT_EQ(answered.objectName, "deck_type");
  // The separator is recorded as an empty string, keeping its place between the two actions.
  EXPECT_EQ(answered.items, (QStringList{"Deck", "", "Sampler"}));
  EXPECT_EQ(answered.globalPos, QPoint(10, 20));

  auto* drag = new QDrag(&source);
  auto* data = new QMimeData;
  data->setText("1");
  drag->setMimeData(data);
  EXPECT_EQ(MessageBoxProvider::execDrag(*drag, Qt::CopyAction), Qt::IgnoreAction);
  ASSERT_EQ(dj::test::answeredDrags().size(), 1);
  EXPECT_EQ(dj::test::answeredDrags()[0].sourceName, "deck1_track");
  EXPECT_EQ(dj::test::answeredDrags()[0].text, "1");

  MessageBoxProvider::setMenuAnswerer([](QMenu& m, QPoint) { return m.actions().last(); });
  MessageBoxProvider::setDragAnswerer([](QDrag&, Qt::DropActions) { return Qt::CopyAction; });
  EXPECT_EQ(MessageBoxProvider::execMenu(menu, QPoint()), sampler);
  EXPECT_EQ(MessageBoxProvider::execDrag(*drag), Qt::CopyAction);
  dj::test::installBoxAnswerer();
  // Still 1: the second execMenu went to the test's own answerer, which records nothing, and
  // installBoxAnswerer keeps earlier records.
  EXPECT_EQ(dj::test::answeredMenus().size(), 1);
  dj::test::clearAnsweredMenus();
  dj::test::clearAnsweredDrags();
  EXPECT_TRUE(dj::test::answeredMenus().isEmpty());
  EXPECT_TRUE(dj::test::answeredDrags().isEmpty());
  delete drag;
}
