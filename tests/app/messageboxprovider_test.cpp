#include "app/messageboxprovider.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(seen.isNull());
  EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
  MessageBoxProvider::setAnswerer({});
  provider->set_parent_widget(nullptr);
}

TEST(MessageBoxProvider, AWindowClosedWhileItsBoxIsOpenIsHarmless) {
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
  EXPECT_EQ(provider->parent_widget(), nullptr);
  MessageBoxProvider::setAnswerer({});
}
