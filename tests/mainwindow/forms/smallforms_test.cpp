// The sixteen small forms built into the main window, offscreen: the two
// song-information forms and the fourteen effect strip forms. Their trees
// against deck 1's typed rows (deck 2 and the other sliders derived through
// the forms' difference tables), their texts and contexts, and what only a
// laid-out window shows.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QTranslator>
#include <functional>

#include "mainwindow/resizableskinview.h"
#include "tests/support/formtree.h"
#include "tests/support/skintest.h"
#include "ui_deck1_song_info_panel_widget.h"
#include "ui_deck2_song_info_panel_widget.h"
#include "ui_effect_assign_panel2_widget.h"
#include "ui_effect_double_slider3_panel_widget.h"
#include "ui_macro_fx_button_panel_deck2_widget.h"
#include "ui_macro_fx_panel_deck1_widget.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

using test::FormItemRow;

// One form as the window builds it: its name (also its translation
// context), the section of deck 1's rows it is derived from, its deck and
// the placeholder it is built into.
struct SmallForm {
  QString form;
  QString section;
  int deck;
  QString host;
  QString sliderClass;  // slider forms only
};

QList<SmallForm> smallForms() {
  QList<SmallForm> forms;
  for (int deck : {1, 2}) {
    const QString d = QString::number(deck);
    forms.append(
        {"deck" + d + "_song_info_panel_widget", "song_info", deck, "deck" + d + "_song_info", {}});
    const char* stems[] = {"effect1", "effect2", "effect3", "wetness"};
    for (int k = 1; k <= 4; ++k)
      forms.append(
          {QStringLiteral("effect_double_slider%1_panel%2_widget").arg(k).arg(deck == 1 ? "" : "2"),
           "slider", deck,
           QStringLiteral("double_slider%1_frame%2").arg(k).arg(deck == 1 ? "" : "2"),
           QStringLiteral("dj::view::deck%1_%2_double_slider").arg(deck).arg(stems[k - 1])});
    forms.append({deck == 1 ? "effect_assign_panel_widget" : "effect_assign_panel2_widget",
                  "assign",
                  deck,
                  deck == 1 ? "assign_frame_A" : "assign_frame_B",
                  {}});
    forms.append({"macro_fx_panel_deck" + d + "_widget",
                  "macro_knob",
                  deck,
                  deck == 1 ? "macro_fx_knob_frame" : "macro_fx_knob_frame2",
                  {}});
    forms.append({"macro_fx_button_panel_deck" + d + "_widget",
                  "macro_button",
                  deck,
                  "macro_fx_frame_deck" + d,
                  {}});
  }
  return forms;
}

// A form's rows: deck 1's section with the host, the slider class and, for
// deck 2, the differences the forms' tables give.
std::vector<FormItemRow> expectedRows(const SmallForm& f) {
  static const auto sections = test::readFormItemTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                                      "/tests/mainwindow/forms/small_forms.tree");
  std::vector<FormItemRow> rows = sections.value(f.section);
  if (rows.empty()) return rows;
  const QString deck1Host = rows.front().name;
  // Deck 2's macro-effect button form creates its enabled panel first,
  // under the same member names.
  static const QMap<QString, QString> deck2MacroButtons = {
      {"panel2_macrofx", "dj::view::deck2_enabled_macrofx_panel"},
      {"enable_macro_fx_knob_button", "dj::view::change_efect_macro_fx_panel_deck2_2"},
      {"panel1_macrofx", "dj::view::deck2_disabled_macrofx_panel"},
      {"disable_macro_fx_knob_button", "dj::view::change_efect_macro_fx_panel_deck2"},
  };
  for (FormItemRow& row : rows) {
    if (row.name == deck1Host) row.name = f.host;
    if (row.parent == deck1Host) row.parent = f.host;
    if (row.name == QLatin1String("effect1_double_slider")) row.className = f.sliderClass;
    if (f.deck != 2) continue;
    // One background class serves both strips.
    if (row.className != QLatin1String("dj::view::deck1_bpm_background_image"))
      row.className.replace(QLatin1String("deck1"), QLatin1String("deck2"));
    if (row.name == QLatin1String("key_val_text_deck1")) row.name = "key_val_text_deck2";
    if (f.section == QLatin1String("macro_button"))
      row.className = deck2MacroButtons.value(row.name, row.className);
  }
  return rows;
}

class SmallForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new test::TestEngine;
    window = new resizable_skin_view;
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
    delete engine;
    engine = nullptr;
  }

  static QWidget* host(const QString& name) {
    QWidget* found = window->findChild<QWidget*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  template <class T = QWidget>
  static T* in(const QString& hostName, const char* name) {
    T* found = host(hostName)->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << hostName.toStdString() << " " << name;
    return found;
  }

  void settle(QSize size) {
    window->resize(size);
    if (!window->isVisible()) window->show();
    QTRY_COMPARE(window->size(), size);
    window->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }

  static test::TestEngine* engine;
  static resizable_skin_view* window;
};

test::TestEngine* SmallForms::engine = nullptr;
resizable_skin_view* SmallForms::window = nullptr;

TEST_F(SmallForms, EveryTreeIsItsTypedTable) {
  const QList<SmallForm> forms = smallForms();
  ASSERT_EQ(forms.size(), 16);
  for (const SmallForm& f : forms) {
    SCOPED_TRACE(f.form.toStdString());
    std::vector<FormItemRow> expected = expectedRows(f);
    ASSERT_GE(expected.size(), 5u);
    QWidget* root = host(f.host);
    ASSERT_NE(root, nullptr);
    std::vector<FormItemRow> actual = test::formItemTree(root);
    test::resolveFormRows(expected, actual, root);
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
      ASSERT_EQ(actual[i], expected[i]) << "row " << i;
    EXPECT_EQ(actual.size(), expected.size());
  }
}

// The host's own settings: the context menu switched off on the strips'
// hosts, kept on the knob hosts; the title "Form" and the buttons'
// "PushButton" in each form's own context.
class PrefixTranslator : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    return QString::fromLatin1(context) + QLatin1Char(':') + QString::fromUtf8(source);
  }
};

TEST(SmallFormTexts, EachFormTranslatesInItsOwnContext) {
  test::TestEngine engine;
  PrefixTranslator translator;
  QCoreApplication::installTranslator(&translator);
  {
    resizable_skin_view window;
    for (const SmallForm& f : smallForms()) {
      SCOPED_TRACE(f.form.toStdString());
      QWidget* host = window.findChild<QWidget*>(f.host);
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(host->objectName(), f.host);
      EXPECT_EQ(host->windowTitle(), f.form + ":Form");
      const bool strip = f.section == QLatin1String("slider") ||
                         f.section == QLatin1String("assign") ||
                         f.section == QLatin1String("macro_button");
      EXPECT_EQ(host->contextMenuPolicy(), strip ? Qt::NoContextMenu : Qt::DefaultContextMenu);
      int buttons = 0;
      for (QAbstractButton* button : host->findChildren<QAbstractButton*>()) {
        EXPECT_EQ(button->text(), f.form + ":PushButton") << button->objectName().toStdString();
        ++buttons;
      }
      const int expected = f.section == QLatin1String("song_info")      ? 11
                           : f.section == QLatin1String("assign")       ? 2
                           : f.section == QLatin1String("macro_button") ? 2
                                                                        : 0;
      EXPECT_EQ(buttons, expected);
    }
  }
  QCoreApplication::removeTranslator(&translator);
}

// Outside the window a host without a name takes the form's name and keeps
// the form's own size.
TEST(SmallFormHosts, AHostWithoutANameIsNamedAfterItsForm) {
  test::TestEngine engine;
  test::TestHub hub;
  struct Case {
    const char* form;
    QSize size;
    std::function<void(QWidget*)> setup;
  };
  Ui::deck2_song_info_panel_widget songInfo;
  Ui::effect_double_slider3_panel_widget slider;
  Ui::effect_assign_panel2_widget assign;
  Ui::macro_fx_panel_deck1_widget knob;
  Ui::macro_fx_button_panel_deck2_widget button;
  const Case cases[] = {
      {"deck2_song_info_panel_widget", QSize(887, 48), [&](QWidget* h) { songInfo.setupUi(h); }},
      {"effect_double_slider3_panel_widget", QSize(97, 8), [&](QWidget* h) { slider.setupUi(h); }},
      {"effect_assign_panel2_widget", QSize(94, 8), [&](QWidget* h) { assign.setupUi(h); }},
      {"macro_fx_panel_deck1_widget", QSize(100, 47), [&](QWidget* h) { knob.setupUi(h); }},
      {"macro_fx_button_panel_deck2_widget", QSize(97, 8), [&](QWidget* h) { button.setupUi(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    auto* h = new QWidget(&hub);
    c.setup(h);
    EXPECT_EQ(h->objectName(), QString::fromLatin1(c.form));
    EXPECT_EQ(h->size(), c.size);
  }
}

TEST_F(SmallForms, WhatTheLaidOutWindowShows) {
  for (QSize size : {QSize(1024, 600), QSize(1280, 800), QSize(1920, 1080)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    settle(size);
    for (int deck : {1, 2}) {
      SCOPED_TRACE(deck);
      const QString d = QString::number(deck);
      // The strip: exactly 48 high, one of its two panels across it.
      const QString strip = "deck" + d + "_song_info";
      QWidget* stripHost = host(strip);
      EXPECT_EQ(stripHost->objectName(), strip);
      EXPECT_EQ(stripHost->height(), 48);
      QWidget* songInfo = in(strip, "song_info");
      EXPECT_TRUE(songInfo->isVisible());
      EXPECT_FALSE(in(strip, "beatgrid_edit")->isVisible());
      EXPECT_EQ(songInfo->height(), 48);
      // Below 355 pixels (a 1024-pixel window) the strip cuts its panel.
      if (stripHost->width() >= 355) {
        EXPECT_EQ(songInfo->geometry(), stripHost->rect());
      }
      EXPECT_EQ(in(strip, "beat_edit")->size(), QSize(105, 48));
      // The knob host: exactly 47 high around its 50 x 46 panel.
      const QString knob = deck == 1 ? "macro_fx_knob_frame" : "macro_fx_knob_frame2";
      EXPECT_EQ(host(knob)->height(), 47);
      EXPECT_EQ(in(knob, "macro_fx_disabled_panel")->size(), QSize(50, 46));
      EXPECT_TRUE(in(knob, "macro_fx_disabled_panel")->isVisible());
      EXPECT_FALSE(in(knob, "macro_fx_enabled_panel")->isVisible());
      // The buttons larger than their panels show only the panel's 36 x 8.
      const QString assign = deck == 1 ? "assign_frame_A" : "assign_frame_B";
      const QString macro = "macro_fx_frame_deck" + d;
      const char* macroShown =
          deck == 1 ? "enable_macro_fx_knob_button" : "disable_macro_fx_knob_button";
      for (QWidget* button : {in(assign, "pushButton_18"), in(macro, macroShown)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        ASSERT_TRUE(button->isVisible());
        EXPECT_GT(button->width(), 36);
        EXPECT_EQ(button->visibleRegion().boundingRect(), QRect(0, 0, 36, 8));
      }
      // The slider frames are blank: their empty panels show.
      for (int k = 1; k <= 4; ++k) {
        const QString frame =
            QStringLiteral("double_slider%1_frame%2").arg(k).arg(deck == 1 ? "" : "2");
        EXPECT_EQ(host(frame)->objectName(), frame);
        EXPECT_TRUE(in(frame, "panel1_empty")->isVisible()) << k;
        EXPECT_FALSE(in(frame, "panel1_slider")->isVisible()) << k;
        EXPECT_GE(host(frame)->height(), 8) << k;
        EXPECT_LE(host(frame)->height(), 16) << k;
      }
    }
  }
}

}  // namespace
}  // namespace dj::view
