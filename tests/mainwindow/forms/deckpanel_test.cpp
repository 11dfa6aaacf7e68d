// The two deck panel forms built into the main window, offscreen: their
// trees against deck 1's typed table (deck 2's derived from it), their
// texts, and what only a laid-out window shows at four window sizes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QTranslator>

#include "mainwindow/resizableskinview.h"
#include "skin/controls/buttonview.h"
#include "tests/support/formtree.h"
#include "tests/support/skintest.h"
#include "ui_deck1_panel_widget.h"
#include "ui_deck2_panel_widget.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

using test::FormItemRow;

std::vector<FormItemRow> deck1Rows() {
  return test::readFormItemTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                "/tests/mainwindow/forms/deck1_panel_widget.tree")
      .value(QString());
}

// Deck 2's form from deck 1's rows and the differences the two forms have
// on purpose.
std::vector<FormItemRow> deck2Rows() {
  static const QMap<QString, QString> names = {
      {"Deck1_subwidget", "Deck2_subwidget"},
      {"deck_sup_frame", "deck_sup_widget"},
      {"loop_half_button_deck1", "loop_half_button_deck2"},
      {"loop_double_button_deck1", "loop_double_button_deck2"},
      {"cue_back_button_deck1", "cue_back_button_deck2"},
      {"cue1_button_deck1", "cue1_button_deck2"},
      {"cue2_button_deck1", "cue2_button_deck2"},
      {"cue3_button_deck1", "cue3_button_deck2"},
      {"cue4_button_deck1", "cue4_button_deck2"},
      {"cue5_button_deck1", "cue5_button_deck2"},
      {"cue_next_button_deck1", "cue_next_button_deck2"},
      {"aranger_selection_widget", "aranger_selection_frame"},
  };
  std::vector<FormItemRow> rows = deck1Rows();
  for (FormItemRow& row : rows) {
    row.name = names.value(row.name, row.name);
    row.parent = names.value(row.parent, row.parent);
    if (row.className.startsWith(QLatin1String("dj::view::")) &&
        row.className != QLatin1String("dj::view::textzone_keylock_deck1"))
      row.className.replace(QLatin1String("deck1"), QLatin1String("deck2"));
    if (row.className.startsWith(QLatin1String("dj::view::textzone_arr_title")))
      row.className += QLatin1String("_deck2");
    if (row.name == QLatin1String("deck_sup_widget")) row.policy = QStringLiteral("-");
    if (row.name == QLatin1String("cup_auto_hide_panel"))
      row.minimum = row.maximum = QStringLiteral("49x49");
    if (row.name == QLatin1String("horizontalLayout_11")) row.spacing = QStringLiteral("4");
    if (row.name == QLatin1String("horizontalLayout_41")) row.spacing = QStringLiteral("3");
    if (row.name == QLatin1String("aranger_selection_frame")) row.styleSheet.clear();
  }
  return rows;
}

class DeckPanels : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<resizable_skin_view>(); }

  void settle(QSize size) {
    window->resize(size);
    if (!window->isVisible()) window->show();
    QTRY_COMPARE(window->size(), size);
    window->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }

  QWidget* host(int deck) const {
    return deck == 1 ? window->form()->Deck1_subwidget : window->form()->Deck2_subwidget;
  }
  template <class T = QWidget>
  T* in(int deck, const char* name) const {
    T* found = host(deck)->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << deck << " " << name;
    return found;
  }

  test::TestEngine engine;
  std::unique_ptr<resizable_skin_view> window;
};

// Before the window is first shown: the sliding containers then move their
// buttons into frames of their own.
TEST_F(DeckPanels, BothTreesAreTheTypedTable) {
  for (int deck : {1, 2}) {
    SCOPED_TRACE(deck);
    std::vector<FormItemRow> expected = deck == 1 ? deck1Rows() : deck2Rows();
    ASSERT_GT(expected.size(), 300u);
    std::vector<FormItemRow> actual = test::formItemTree(host(deck));
    test::resolveFormRows(expected, actual, host(deck));
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
      ASSERT_EQ(actual[i], expected[i]) << "row " << i;
    EXPECT_EQ(actual.size(), expected.size());
  }
}

TEST_F(DeckPanels, ButtonTextsAndTitle) {
  const QStringList lengths = {"1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32"};
  for (int deck : {1, 2}) {
    SCOPED_TRACE(deck);
    EXPECT_EQ(host(deck)->windowTitle(), QStringLiteral("Form"));
    int plain = 0;
    QStringList loops;
    for (const FormItemRow& row : test::formItemTree(host(deck))) {
      auto* button = qobject_cast<button_view*>(host(deck)->findChild<QWidget*>(row.name));
      if (!button) continue;
      if (button->text() == QLatin1String("PushButton"))
        ++plain;
      else
        loops << button->text();
    }
    EXPECT_EQ(plain, 107);
    EXPECT_EQ(loops, lengths);
    // The loop container holds exactly the eleven, shortest first.
    QStringList held;
    for (QObject* child : in(deck, "loop_expandable_panel")->children())
      if (auto* button = qobject_cast<QAbstractButton*>(child)) held << button->text();
    EXPECT_EQ(held, lengths);
  }
}

// A translator for one context only: deck 1's texts change, deck 2's stay.
class ContextTranslator : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "deck1_panel_widget") != 0) return {};
    return QStringLiteral("T:") + QString::fromUtf8(source);
  }
};

TEST(DeckPanelTexts, ATranslationForDeck1ReachesDeck1Only) {
  test::TestEngine engine;
  ContextTranslator translator;
  QCoreApplication::installTranslator(&translator);
  {
    resizable_skin_view window;
    auto* play1 = window.form()->Deck1_subwidget->findChild<QAbstractButton*>("play_button_deck1");
    auto* play2 = window.form()->Deck2_subwidget->findChild<QAbstractButton*>("play_button_deck1");
    auto* loop1 = window.form()->Deck1_subwidget->findChild<QAbstractButton*>("loop1_button_6");
    ASSERT_TRUE(play1 && play2 && loop1);
    EXPECT_EQ(play1->text(), QStringLiteral("T:PushButton"));
    EXPECT_EQ(loop1->text(), QStringLiteral("T:1/32"));
    EXPECT_EQ(play2->text(), QStringLiteral("PushButton"));
  }
  QCoreApplication::removeTranslator(&translator);
}

TEST(DeckPanelHost, AHostWithoutANameIsNamedAfterItsForm) {
  test::TestEngine engine;
  test::TestHub hub;
  auto* host = new QWidget(&hub);
  Ui::deck2_panel_widget form;
  form.setupUi(host);
  EXPECT_EQ(host->objectName(), QStringLiteral("deck2_panel_widget"));
  // Outside a layout the host keeps the form's own size: deck 2's is one
  // pixel wider than deck 1's.
  EXPECT_EQ(host->size(), QSize(1948, 263));
  auto* host1 = new QWidget(&hub);
  Ui::deck1_panel_widget form1;
  form1.setupUi(host1);
  EXPECT_EQ(host1->objectName(), QStringLiteral("deck1_panel_widget"));
  EXPECT_EQ(host1->size(), QSize(1947, 263));
}

TEST_F(DeckPanels, WhatTheLaidOutWindowShowsAtFourSizes) {
  for (QSize size : {QSize(1024, 600), QSize(1279, 800), QSize(1280, 800), QSize(1920, 1080)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    settle(size);
    const bool wide = size.width() >= 1280;
    EXPECT_EQ(window->form()->Deck1_subwidget->objectName(), QStringLiteral("Deck1_subwidget"));
    EXPECT_EQ(window->form()->Deck2_subwidget->objectName(), QStringLiteral("Deck2_subwidget"));
    for (int deck : {1, 2}) {
      SCOPED_TRACE(deck);
      QWidget* h = host(deck);
      EXPECT_EQ(h->height(), 263);
      EXPECT_LE(h->width(), 2000);
      // Only the deck panel shows, across the whole row.
      EXPECT_TRUE(in(deck, "deck")->isVisible());
      for (const char* other : {"sampler", "arranger", "input"})
        EXPECT_FALSE(in(deck, other)->isVisible()) << other;
      // At 1024 pixels the row is narrower than the two decks' panels
      // (399 each) and the centre; the panel keeps its minimum.
      EXPECT_EQ(in(deck, "deck")->width(), std::max(h->width(), 399));
      // The 1280-pixel boxes.
      for (const char* box : {"cup_auto_hide_panel", "widget_5", "widget_6"})
        EXPECT_EQ(in(deck, box)->isVisible(), wide) << box;
      // The pitch-range button covers its readout; the cover lies 17 pixels
      // inside the ring.
      EXPECT_EQ(in(deck, "pitch_range_button_deck1")->geometry(),
                in(deck, "text_pitch_range_deck1")->geometry());
      EXPECT_EQ(in(deck, "deck1_album_art")->geometry(),
                in(deck, "deck1_position")->geometry().adjusted(17, 17, -17, -17));
      // The sequencer's grid and marker keep their places, the grid above.
      EXPECT_EQ(in(deck, "widget_8")->geometry(), QRect(20, 10, 341, 81));
      const char* marker = deck == 1 ? "aranger_selection_widget" : "aranger_selection_frame";
      EXPECT_EQ(in(deck, marker)->geometry(), QRect(38, 9, 22, 82));
      const QObjectList stack = in(deck, "widget_10")->children();
      EXPECT_GT(stack.indexOf(in(deck, "widget_8")), stack.indexOf(in(deck, marker)));
      // The input panel stays empty.
      EXPECT_EQ(in(deck, "input")->layout()->count(), 0);
    }
  }
}

// Each of the other panels, shown in place of the deck panel, takes the
// whole row; what the sampler and the sequencer lay out inside.
TEST_F(DeckPanels, EachPanelShownAloneTakesTheRow) {
  settle(QSize(1280, 800));
  for (int deck : {1, 2}) {
    SCOPED_TRACE(deck);
    QWidget* h = host(deck);
    for (const char* shown : {"sampler", "arranger", "input"}) {
      for (const char* panel : {"deck", "sampler", "arranger", "input"})
        in(deck, panel)->setVisible(qstrcmp(panel, shown) == 0);
      h->layout()->activate();
      QCoreApplication::processEvents();
      EXPECT_EQ(in(deck, shown)->width(), h->width()) << shown;
      EXPECT_EQ(in(deck, shown)->height(), 263) << shown;
    }
    // The sampler: only the song-position bars grow; the buttons sit 7
    // pixels inside their box; the pads meet at the horizontal rule.
    for (const char* panel : {"deck", "sampler", "arranger", "input"})
      in(deck, panel)->setVisible(qstrcmp(panel, "sampler") == 0);
    h->layout()->activate();
    QCoreApplication::processEvents();
    QWidget* rule = in(deck, "line_5");
    const char* boxes[] = {"widget_9", "widget_22", "widget_26", "widget_21"};
    const char* columns[] = {"verticalLayout_10", "verticalLayout_13", "verticalLayout_11",
                             "verticalLayout_12"};
    for (int pad = 1; pad <= 4; ++pad) {
      SCOPED_TRACE(pad);
      const QByteArray n = QByteArray::number(pad);
      QWidget* padWidget = in(deck, ("sample_" + n + "_widget").constData());
      QWidget* songpos = in(deck, ("sample" + n + "_songpos").constData());
      EXPECT_EQ(songpos->width(), padWidget->contentsRect().width() - 50 - 55 - 19);
      QWidget* loop = in(deck, ("sample" + n + "_loop_button").constData());
      QWidget* record = in(deck, ("sample" + n + "_record_button").constData());
      QWidget* box = in(deck, boxes[pad - 1]);
      EXPECT_EQ(loop->y(), 7);
      // The record button starts hidden (it shows with a loaded sample).
      if (record->isVisible()) {
        EXPECT_EQ(record->geometry().bottom() + 1, box->height() - 7);
      }
      // The pad's column (its block with the margins) rests on the rule or
      // hangs from it.
      const QRect column = in<QLayout>(deck, columns[pad - 1])->geometry();
      if (pad <= 2)
        EXPECT_EQ(column.bottom() + 1, rule->y());
      else
        EXPECT_EQ(column.top(), rule->geometry().bottom() + 1);
    }
    // The sequencer: the transport box 10 pixels from the panel's right
    // edge; sample rows 1 to 3 at their size hint, row 4 no larger than
    // 450 x 21.
    for (const char* panel : {"deck", "sampler", "arranger", "input"})
      in(deck, panel)->setVisible(qstrcmp(panel, "arranger") == 0);
    h->layout()->activate();
    QCoreApplication::processEvents();
    QWidget* arranger = in(deck, "arranger");
    EXPECT_EQ(in(deck, "widget_29")->geometry().right() + 1, arranger->width() - 10);
    // Rows 1 to 3 keep their hint's height; across the column every row
    // grows to the column's width up to its 450-pixel maximum (a fixed
    // policy holds a box item only where no maximum is set), row 4 as well.
    QWidget* row4 = in(deck, "arr_text_widget_4");
    EXPECT_LE(row4->width(), 450);
    EXPECT_LE(row4->height(), 21);
    for (const char* row : {"arr_text_widget_1", "arr_text_widget_2", "arr_text_widget_3"}) {
      QWidget* w = in(deck, row);
      EXPECT_EQ(w->height(), w->sizeHint().expandedTo(w->minimumSize()).height()) << row;
      EXPECT_EQ(w->width(), row4->width()) << row;
    }
  }
}

}  // namespace
}  // namespace dj::view
