#include "app/panelswitching.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/virtualpanel.h"

using namespace dj;

namespace {

class TestPanel : public Virtual_panel {
 public:
  TestPanel(QString name, int group, QWidget* parent = nullptr)
      : Virtual_panel(parent), m_name(std::move(name)), m_group(group) {}
  QString name() const override { return m_name; }
  int group() const override { return m_group; }

 private:
  QString m_name;
  int m_group;
};

// Panels A, B, C, D without a group; X, Y, G2 in group 2; P, Q in group 5.
struct Skin {
  QWidget window;
  std::vector<TestPanel*> all;
  PanelsByName byName;
  PanelNamesByGroup byGroup;
  PanelGroupsByName groupsByName;

  Skin() {
    auto* layout = new QHBoxLayout(&window);
    const std::pair<const char*, int> panels[] = {{"A", -1}, {"B", -1}, {"C", -1},
                                                  {"D", -1}, {"X", 2},  {"Y", 2},
                                                  {"G2", 2}, {"P", 5},  {"Q", 5}};
    for (auto [name, group] : panels) {
      auto* panel = new TestPanel(name, group, &window);
      layout->addWidget(panel);
      all.push_back(panel);
      byName[name].append(panel);
      byGroup[group].append(name);
      groupsByName[name].append(group);
    }
    window.show();
  }
  TestPanel* panel(const QString& name) const { return static_cast<TestPanel*>(byName[name][0]); }
};

}  // namespace

TEST(PanelSwitching, ChoosesTheSideAndKeepsTheListInOrder) {
  struct Case {
    QStringList visible;
    const char* switchText;
    QStringList expected;
  } cases[] = {
      {{"A"}, "A^B", {"A", "B"}},    // every name of the first side is visible: second side
      {{}, "A^B", {"A"}},            // otherwise the first
      {{"A"}, "A;B^C", {"A", "B"}},  // B is missing, so A;B
      {{"A", "B"}, "A;B^C;D", {"A", "B", "C", "D"}},
      {{"B", "A"}, " A ; B ^ C ", {"B", "A", "C"}},  // blanks around sides and names
      {{"A"}, "B", {"A", "B"}},                      // no "^"
      {{"A", "B"}, "A;B^C^D", {"A", "B"}},           // three pieces: the first
      {{"A"}, "A", {"A"}},                           // never listed twice
      {{"A"}, "unknown;C", {"A", "C"}},              // names without panels add nothing
      {{"A", "X", "Q"}, "G2", {"A", "Q", "G2"}},     // the other members of group 2 go
      {{"X", "Y", "P"}, "X;Y", {"X", "Y", "P"}},     // panels shown together stay
      {{"X", "P"}, "Y;Q", {"Y", "Q"}},               // two groups at once
      {{"X", "A"}, "B", {"X", "A", "B"}},            // ungrouped panels leave groups alone
      {{"X", "C"}, "Y;A", {"Y", "A"}},               // ...unless shown with a grouped one
      {{"X"}, "X^Y", {"Y"}},                         // the toggle within a group
      {{"Y"}, "", {"Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switchText);
    Skin skin;
    QStringList visible = c.visible;
    EXPECT_EQ(switch_panels(visible, c.switchText, skin.byName, skin.byGroup, false), c.expected);
    EXPECT_EQ(visible, c.expected);
  }
}

TEST(PanelSwitching, WithoutApplyNoWidgetChanges) {
  Skin skin;
  for (TestPanel* panel : skin.all) panel->setVisible(panel->name() == "X");
  QStringList visible{"X"};
  switch_panels(visible, "Y;A", skin.byName, skin.byGroup, false);
  EXPECT_EQ(visible, (QStringList{"Y", "A"}));
  EXPECT_TRUE(skin.panel("X")->isVisible());
  EXPECT_FALSE(skin.panel("Y")->isVisible());
  EXPECT_FALSE(skin.panel("A")->isVisible());
  EXPECT_TRUE(skin.window.layout()->isEnabled());
}

TEST(PanelSwitching, ApplyShowsAndHidesWidgetsAndReenablesTheLayout) {
  Skin skin;
  for (TestPanel* panel : skin.all) panel->setVisible(panel->name() == "X" || panel->name() == "C");
  QStringList visible{"X", "C"};
  // A layout that the caller disabled stays disabled.
  QWidget otherParent;
  auto* otherLayout = new QHBoxLayout(&otherParent);
  auto* loose = new TestPanel("L", -1, &otherParent);
  otherLayout->setEnabled(false);
  skin.byName["L"].append(loose);
  skin.byName["A"].append(nullptr);  // null entries are skipped

  const QStringList result = switch_panels(visible, "Y;A;L", skin.byName, skin.byGroup, true);
  // Y's group drives out X; the ungrouped A and L shown with it drive out
  // the other ungrouped panels (C).
  EXPECT_EQ(result, (QStringList{"Y", "A", "L"}));
  EXPECT_FALSE(skin.panel("X")->isVisible());
  EXPECT_TRUE(skin.panel("Y")->isVisible());
  EXPECT_TRUE(skin.panel("A")->isVisible());
  EXPECT_FALSE(skin.panel("C")->isVisible());
  EXPECT_FALSE(skin.panel("G2")->isVisible());
  EXPECT_FALSE(loose->isHidden());
  EXPECT_TRUE(skin.window.layout()->isEnabled());
  EXPECT_FALSE(otherLayout->isEnabled());
}

TEST(PanelSwitching, SeveralWidgetsMayShareAName) {
  Skin skin;
  auto* second = new TestPanel("Y", 2, &skin.window);
  skin.byName["Y"].append(second);
  QStringList visible{"Y"};
  skin.panel("Y")->show();
  second->show();
  switch_panels(visible, "X", skin.byName, skin.byGroup, true);
  EXPECT_EQ(visible, (QStringList{"X"}));
  EXPECT_FALSE(skin.panel("Y")->isVisible());
  EXPECT_FALSE(second->isVisible());
}

// The engine switches over names and groups alone; the window over its
// widgets. Both give the same list.
TEST(PanelSwitching, NamesAndGroupsGiveTheListTheWidgetsGive) {
  const QStringList starts[] = {{}, {"A"}, {"A", "B"}, {"X", "P"}, {"Y", "C", "Q"}};
  const char* texts[] = {"A",       "X",       "A;B",  "X;Q",   "A^B",     "A;B^C;D",
                         "X^Y",     "Y;A",     "G2;B", "P^Q;C", "unknown", "",
                         " A ; X ", "A;B^C^D", "^",    ";;",    "X^^Y",    "B^X"};
  for (const QStringList& start : starts) {
    for (const char* text : texts) {
      SCOPED_TRACE(testing::Message() << start.join(',').toStdString() << " + " << text);
      Skin skin;
      // A name held by two objects of one group.
      auto* second = new TestPanel("Y", 2, &skin.window);
      skin.byName["Y"].append(second);
      skin.byGroup[2].append("Y");
      skin.groupsByName["Y"].append(2);
      QStringList byWidgets = start;
      QStringList byNames = start;
      switch_panels(byWidgets, text, skin.byName, skin.byGroup, true);
      switch_panels(byNames, text, skin.groupsByName, skin.byGroup);
      EXPECT_EQ(byNames, byWidgets);
    }
  }
}
