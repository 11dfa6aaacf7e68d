/*
 * Checks the dialog by itself, apart from any controller: its state when just built, the bar value
 * each reported percentage gives, and what cancelling does to it. The tests reach the child
 * widgets by object name, so those names are part of what is pinned. None of them calls show();
 * the dialog becomes visible through SetProgress.
 */
#include "app/shutdownprogress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

namespace {

using dj::ShutdownProgress;

// Gives null when no child has this name and type. The first test asserts that before using the
// pointer; the later ones dereference it directly.
QProgressBar* bar(ShutdownProgress& dialog) {
  return dialog.findChild<QProgressBar*>("progressBar");
}
QPushButton* cancelButton(ShutdownProgress& dialog) {
  return dialog.findChild<QPushButton*>("cancelPushButton");
}

}  // namespace

TEST(ShutdownProgress, StartsHiddenWithTheFormsNamesAndTexts) {
  ShutdownProgress dialog;
  EXPECT_TRUE(dialog.isHidden());
  EXPECT_FALSE(dialog.isCancelled());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.objectName(), "shutdown_progress");
  EXPECT_EQ(dialog.size(), QSize(405, 78));
  EXPECT_EQ(dialog.windowTitle(), "Orvato 40");
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(dialog.styleSheet().contains("}\nQLabel{"));
  ASSERT_NE(dialog.findChild<QLabel*>("label"), nullptr);
  EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), "Storing  Sound Library...");
  ASSERT_NE(cancelButton(dialog), nullptr);
  EXPECT_EQ(cancelButton(dialog)->text(), "Cancel");
  ASSERT_NE(bar(dialog), nullptr);
  EXPECT_EQ(bar(dialog)->value(), 0);
  EXPECT_FALSE(bar(dialog)->isTextVisible());
  for (const char* name : {"verticalLayout_2", "verticalLayout", "horizontalLayout"})
    EXPECT_NE(dialog.findChild<QBoxLayout*>(name), nullptr) << name;
  EXPECT_EQ(dialog.findChild<QBoxLayout*>("verticalLayout")->contentsMargins().bottom(), 0);
}

TEST(ShutdownProgress, ProgressShowsTheDialogAndIsClampedAndTruncated) {
  // NaN and the infinities have no int value, so they must be dealt with before the conversion.
  // 99.99 gives 99 because the fraction is dropped, not rounded. One dialog takes the whole list,
  // so the bar must also go down, as from 100 to 0 between the first two cases.
  const struct {
    float percent;
    int shown;
  } cases[] = {{150, 100},         {-5, 0},        {37.9f, 37},
               {0.5f, 0},          {100, 100},     {99.99f, 99},
               {std::nanf(""), 0}, {-INFINITY, 0}, {INFINITY, 100}};
  ShutdownProgress dialog;
  for (const auto& c : cases) {
    dialog.SetProgress(c.percent);
    EXPECT_TRUE(dialog.isVisible()) << c.percent;
    EXPECT_EQ(bar(dialog)->value(), c.shown) << c.percent;
  }
}

// The button and a close by the window system (Alt+F4) both cancel: the
// dialog goes at once, the flag stays set and no later report shows it.
TEST(ShutdownProgress, CancelAndCloseHideTheDialogForGood) {
  for (bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "button" : "close event");
    // Each pass needs a new dialog, since a cancelled one stays hidden.
    ShutdownProgress dialog;
    dialog.SetProgress(10);
    ASSERT_TRUE(dialog.isVisible());
    if (byButton)
      cancelButton(dialog)->click();
    else
      dialog.close();
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_TRUE(dialog.isCancelled());
    dialog.SetProgress(20);
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_TRUE(dialog.isCancelled());
  }
}
