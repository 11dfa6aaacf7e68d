// The page group: operations passed on in order, a member's veto, the
// "Default" button, an empty group, and its form.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "settings/settingspanelgroup.h"
#include "tests/settings/fakepages.h"
#include "tests/support/formtree.h"

using dj::test::FakePage;
using dj::test::FormRow;

// Both pages write to one shared log, so the expected lists check the order across pages and not
// just the calls each page got.
TEST(PageGroup, DefaultVetoAndOrder) {
  QStringList log;
  dj::settings_panel_group group;
  auto* general = new FakePage(FakePage::Deferred, Settings_General, &log, "g");
  auto* record = new FakePage(FakePage::Vetoing, Settings_Record, &log, "r");
  group.add_panel(general);
  group.add_panel(record);
  group.add_panel(general);  // once only
  log.clear();

  // The 3 stands for an unsaved edit. The click has to reach the page's own default operation,
  // which sets the field to 7.
  general->edit = 3;
  QTest::mouseClick(group.findChild<QPushButton*>("btnDefault"), Qt::LeftButton);
  EXPECT_EQ(log, (QStringList{"g.default", "r.default"}));
  EXPECT_EQ(general->edit, 7);

  log.clear();
  // The first page accepts and the second refuses, so the group's answer is false. A veto does not
  // undo the pages before it: general stays accepted until cancel_settings() reaches it.
  EXPECT_FALSE(group.apply_settings());
  EXPECT_EQ(log, (QStringList{"g.apply", "r.apply"}));
  EXPECT_TRUE(general->accepted());  // until the next Cancel or save
  group.cancel_settings();
  EXPECT_FALSE(general->accepted());

  log.clear();
  group.load_settings();
  group.save_settings();
  EXPECT_EQ(log, (QStringList{"g.load", "r.load", "g.save", "r.save"}));
  // The group is the pages' QObject parent and deletes them with itself, which is why the test
  // news them and never deletes them.
  EXPECT_EQ(general->parent(), &group);
}

TEST(PageGroup, EmptyGroupDoesNothingAndAccepts) {
  dj::settings_panel_group group;
  group.load_settings();
  group.cancel_settings();
  group.default_settings();
  group.save_settings();
  // With no page there is nobody to refuse, so apply answers true.
  EXPECT_TRUE(group.apply_settings());
  EXPECT_EQ(group.category(), Settings_General);
}

TEST(PageGroup, Form) {
  dj::settings_panel_group group;
  const std::vector<FormRow> rows = {
      {"settings_panel_group", "dj::settings_panel_group", "", ""},
      {"verticalLayout_2", "QVBoxLayout", "settings_panel_group", ""},
      {"verticalLayout0", "QVBoxLayout", "verticalLayout_2", ""},
      {"verticalLayout", "QVBoxLayout", "verticalLayout0", ""},
      {"horizontalLayout_2", "QHBoxLayout", "verticalLayout0", ""},
      {"btnDefault", "QPushButton", "horizontalLayout_2", "Default"},
  };
  // The whole list is compared, so an extra widget, a missing one or another order fails too.
  EXPECT_EQ(dj::test::formTree(&group), rows);
  EXPECT_EQ(group.windowTitle(), "Form");
  EXPECT_EQ(group.size(), QSize(400, 300));
  auto* outer = group.findChild<QBoxLayout*>("verticalLayout0");
  EXPECT_EQ(outer->stretch(0), 1);
  EXPECT_EQ(outer->spacing(), 0);
  EXPECT_TRUE(group.findChild<QPushButton*>("btnDefault")
                  ->styleSheet()
                  .contains("btn_cancel_nornal_settings.png"));
}
