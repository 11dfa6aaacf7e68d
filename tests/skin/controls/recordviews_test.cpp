// Button and logo views built from skin description records over the
// fixture texture, and a whole skin's views.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "skin/controls/buttonview.h"
#include "skin/controls/designgeometry.h"
#include "skin/controls/dropzoneview.h"
#include "skin/controls/logoview.h"
#include "skin/controls/panelview.h"
#include "skin/controls/recordviews.h"
#include "skin/controls/rhythmview.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/songposview.h"
#include "skin/controls/textzoneview.h"
#include "skin/controls/visualview.h"
#include "skin/model/button.h"
#include "skin/model/logo.h"
#include "skin/model/skin.h"
#include "tests/skin/model/dudozefixture.h"
#include "tests/skin/model/wholeskin.h"
#include "tests/support/heapinuse.h"
#include "tests/support/testenv.h"

namespace {

using namespace dj;

template <class R>
R* record_of(const QString& xml) {
  QDomDocument document;
  EXPECT_TRUE(bool(document.setContent(xml))) << qPrintable(xml);
  R* record = new R;
  record->load(document.documentElement());
  return record;
}

// A record's owner for the test's scope.
template <class R>
struct held {
  explicit held(const QString& xml) : record(record_of<R>(xml)) {}
  ~held() { record->release(); }
  R* record;
};

// A window with a panel at (250, 150): views go into the panel.
struct stage {
  stage() : panel(&window) {
    window.resize(1280, 800);
    panel.setGeometry(250, 150, 600, 400);
  }
  QWidget window;
  QWidget panel;
};

QImage texture_at(QPoint at, QSize size) { return test::dudoze_texture().copy(QRect(at, size)); }

// The fixture texture's format, for comparing cut pictures.
QImage same_format(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

const char* const kFullButton = R"(<button action="loop" chann="2" value="4" rightclick="+1">
  <size width="40" height="20"/><pos x="300" y="200"/>
  <normal x="0" y="0"/><selected x="0" y="20"/><custom x="40" y="20"/>
  <seleted-pushed x="80" y="20"/><mask x="0" y="40"/><deck-mask x="40" y="40"/>
  <text format="%loop" dx="4" dy="5" width="0" color="#ffffff"/></button>)";

TEST(ButtonViewFromRecord, WithoutTextureOnlyItsGeometry) {
  stage s;
  held<model::button> b(kFullButton);
  view::button_view view(&s.panel, *b.record, QImage());
  EXPECT_EQ(view.geometry(), QRect(50, 50, 40, 20));
  EXPECT_EQ(view.design_geometry().x, 50);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(view.state_image(i).isNull()) << i;
  EXPECT_TRUE(view.mask_bitmap().isNull());
  EXPECT_EQ(view.binding(0).action, UI_nothing);
  EXPECT_EQ(view.binding(2).action, UI_nothing);
  EXPECT_EQ(view.caption(), nullptr);
  EXPECT_FALSE(view.isCheckable());
  EXPECT_TRUE(view.objectName().isEmpty());
}

TEST(ButtonViewFromRecord, PicturesMasksAndBindings) {
  stage s;
  held<model::button> b(kFullButton);
  const QImage texture = test::dudoze_texture();
  view::button_view view(&s.panel, *b.record, texture);
  const QSize size(40, 20);
  const QImage normal = texture_at({0, 0}, size);
  EXPECT_EQ(same_format(view.state_image(0)), normal);
  // Unset hover and pressed take the normal picture; unset selected hover
  // takes the selected one, the set selected pressed its own.
  EXPECT_EQ(same_format(view.state_image(1)), normal);
  EXPECT_EQ(same_format(view.state_image(2)), normal);
  EXPECT_EQ(same_format(view.state_image(3)), texture_at({0, 20}, size));
  EXPECT_EQ(same_format(view.state_image(4)), texture_at({0, 20}, size));
  EXPECT_EQ(same_format(view.state_image(5)), texture_at({80, 20}, size));
  EXPECT_EQ(same_format(view.state_image(6)), texture_at({40, 20}, size));
  EXPECT_EQ(view.mask_bitmap().size(), size);
  EXPECT_EQ(view.colour_mask().size(), size);
  EXPECT_TRUE(view.isCheckable());

  EXPECT_EQ(view.binding(0).action, UI_loop);
  EXPECT_EQ(view.binding(0).channel, 2);
  EXPECT_EQ(view.binding(1).value.kind, CV_set);
  EXPECT_EQ(view.binding(2).value.kind, CV_increment);
  EXPECT_EQ(view.objectName(), "button_view leftclicklooprightclickloopdblclickloop");
  EXPECT_EQ(view.popup_menu(), nullptr);
}

TEST(ButtonViewFromRecord, CheckableFromAnySelectedPicture) {
  stage s;
  const QImage texture = test::dudoze_texture();
  struct Row {
    const char* children;
    bool checkable;
  } rows[] = {
      {R"(<normal x="0" y="0"/>)", false},
      {R"(<normal x="0" y="0"/><seleted-hover x="0" y="20"/>)", true},
      {R"(<seleted-pushed x="0" y="20"/>)", true},
      {R"(<selected x="0" y="-1"/>)", false},
  };
  for (const Row& row : rows) {
    held<model::button> b(
        QString(R"(<button action="play"><size width="10" height="10"/>%1</button>)")
            .arg(row.children));
    view::button_view view(&s.window, *b.record, texture);
    EXPECT_EQ(view.isCheckable(), row.checkable) << row.children;
  }
  held<model::button> close(R"(<button action="close"><size width="10" height="10"/></button>)");
  EXPECT_TRUE(view::button_view(&s.window, *close.record, texture).isCheckable());
}

TEST(ButtonViewFromRecord, SamplePopupOnlyForTheSampleActions) {
  stage s;
  const QImage texture = test::dudoze_texture();
  held<model::button> popup(
      R"(<button action="show_popup_sample_load"><size width="10" height="10"/></button>)");
  ASSERT_EQ(int(popup.record->bindings.main.action), 107);
  view::button_view withMenu(&s.window, *popup.record, texture);
  ASSERT_NE(withMenu.popup_menu(), nullptr);
  EXPECT_FALSE(withMenu.popup_menu()->styleSheet().isEmpty());
  popup.record->set_property("action", 9);
  view::button_view without(&s.window, *popup.record, texture);
  EXPECT_EQ(without.popup_menu(), nullptr);
}

TEST(ButtonViewFromRecord, CaptionPlacementAndWidthRule) {
  stage s;
  const QImage texture = test::dudoze_texture();
  struct Row {
    int width;
    int expected;
  } rows[] = {{0, 40}, {-5, 40}, {10, 10}, {39, 39}, {40, 40}, {100, 40}};
  for (const Row& row : rows) {
    held<model::button> b(kFullButton);
    b.record->caption.width = row.width;
    view::button_view view(&s.panel, *b.record, texture);
    ASSERT_NE(view.caption(), nullptr) << row.width;
    EXPECT_EQ(view.caption()->geometry(), QRect(4, 5, row.expected, 20)) << row.width;
    EXPECT_EQ(view.caption()->lines().value(0).format, "%loop");
    EXPECT_EQ(view.caption()->channel(), 2);
  }
  held<model::button> none(R"(<button><size width="10" height="10"/></button>)");
  EXPECT_EQ(view::button_view(&s.window, *none.record, texture).caption(), nullptr);
}

TEST(ButtonViewFromRecord, MaskRectanglesArePaintedIntoTheMask) {
  stage s;
  const QImage texture = test::dudoze_texture();
  held<model::button> round(R"(<button><size width="30" height="30"/>
      <mask-rect x="0" y="0" width="30" height="30" elliptic="yes"/></button>)");
  const QImage roundMask =
      view::button_view(&s.window, *round.record, texture).mask_bitmap().toImage();
  ASSERT_EQ(roundMask.size(), QSize(30, 30));
  EXPECT_EQ(roundMask.pixelIndex(15, 15), 1);
  EXPECT_EQ(roundMask.pixelIndex(0, 0), 0);
  EXPECT_EQ(roundMask.pixelIndex(29, 29), 0);

  held<model::button> dot(R"(<button><size width="10" height="10"/>
      <mask-rect x="5" y="6" width="1" height="1"/></button>)");
  const QImage dotMask = view::button_view(&s.window, *dot.record, texture).mask_bitmap().toImage();
  ASSERT_EQ(dotMask.size(), QSize(10, 10));
  EXPECT_EQ(dotMask.pixelIndex(5, 6), 1);
  EXPECT_EQ(dotMask.pixelIndex(4, 6), 0);
}

TEST(LogoViewFromRecord, PictureAndObjectName) {
  stage s;
  const QImage texture = test::dudoze_texture();
  held<model::logo> l(R"(<logo><size width="60" height="30"/><pos x="300" y="200"/>
      <graph-pos x="20" y="10"/></logo>)");
  view::logo_view view(&s.panel, *l.record, texture);
  EXPECT_EQ(view.geometry(), QRect(50, 50, 60, 30));
  EXPECT_EQ(view.objectName(), "logo_view");
  EXPECT_EQ(same_format(view.source_image()), texture_at({20, 10}, {60, 30}));
  EXPECT_TRUE(view.shown_image().isNull());  // until the first resize
  view.resize_received(1.0f, 1.0f);
  EXPECT_EQ(view.shown_image().size(), QSize(60, 30));

  held<model::logo> blank(
      R"(<logo><size width="60" height="30"/><graph-pos x="-1" y="-1"/></logo>)");
  EXPECT_TRUE(view::logo_view(&s.window, *blank.record, texture).source_image().isNull());
  held<model::logo> outside(
      R"(<logo><size width="60" height="30"/><graph-pos x="400" y="10"/></logo>)");
  EXPECT_TRUE(view::logo_view(&s.window, *outside.record, texture).source_image().isNull());
}

TEST(RecordViews, WholeSkinBuildsEveryViewOnItsTexture) {
  QTemporaryDir dir(test::homeDir() + "/views-XXXXXX");
  const QString file = test::write_whole_skin(dir.path());
  model::skin document;
  ASSERT_TRUE(document.load_file(file, true));
  ASSERT_NE(document.image(), nullptr);
  QWidget window;
  window.resize(test::kWholeSkinWidth, test::kWholeSkinHeight);
  const int built = view::build_record_views(&window, document.root(), *document.image());
  const auto buttons = window.findChildren<view::button_view*>();
  const auto logos = window.findChildren<view::logo_view*>();
  EXPECT_EQ(buttons.size(), 5);
  EXPECT_EQ(logos.size(), 4);
  EXPECT_EQ(window.findChildren<view::panel_view*>().size(), 2);
  EXPECT_EQ(window.findChildren<view::visual_view*>().size(), 8);
  EXPECT_EQ(window.findChildren<view::songpos_view*>().size(), 3);
  EXPECT_EQ(window.findChildren<view::dropzone_view*>().size(), 2);
  // Three text zones and the three button captions.
  EXPECT_EQ(window.findChildren<view::textzone_view*>().size(), 6);
  EXPECT_EQ(window.findChildren<view::slider_view*>().size(), 3);
  EXPECT_EQ(window.findChildren<view::rhythm_view*>().size(), 2);
  EXPECT_EQ(built, 32);
  // A panel's elements lie in its view: the button the file put in the
  // first panel, and the one resolving moved into the second.
  const auto* deck1 = window.findChild<view::panel_view*>("panel_view deck1");
  const auto* deck2 = window.findChild<view::panel_view*>("panel_view deck2");
  ASSERT_TRUE(deck1 && deck2);
  EXPECT_EQ(deck1->geometry(), QRect(20, 260, 300, 200));
  int inDeck1 = 0;
  for (const view::button_view* b : buttons) {
    EXPECT_TRUE(b->objectName().startsWith("button_view"));
    if (b->parentWidget() == deck1) ++inDeck1;
    if (b->parentWidget() == deck2) {
      EXPECT_EQ(b->geometry(), QRect(60, 20, 40, 20));
    }
  }
  EXPECT_EQ(inDeck1, 4);
  view::resize_record_views(&window, 1.0f, 1.0f);
  int shown = 0;
  for (const view::logo_view* l : logos) shown += l->shown_image().isNull() ? 0 : 1;
  EXPECT_EQ(shown, 3);  // one has graph-pos (-1, -1)
}

// One record of every kind that has a view, each with its pictures in the
// fixture texture: the fixture's records (but the browser, scratch and
// two-axis slider, which have none here) and a button, a logo and a panel.
QStringList one_record_per_view() {
  QStringList records = test::fixture_records_body().split(QRegularExpression("\\n (?=<)"));
  records.removeIf([](const QString& r) {
    return r.trimmed().startsWith("<browser") || r.trimmed().startsWith("<scratch") ||
           r.trimmed().startsWith("<slider2d");
  });
  records
      << kFullButton
      << R"(<logo><size width="60" height="30"/><pos x="0" y="300"/><graph-pos x="20" y="10"/></logo>)"
      << R"(<panel id="p" chann="1"><size width="300" height="200"/><pos x="10" y="20"/>
               <normal x="0" y="0"/><deck-mask x="100" y="0"/></panel>)";
  return records;
}

// A record's first size, the view's own, set to size.
QString sized(QString record, QSize size) {
  static const QRegularExpression first(R"(<size width="\d+" height="\d+"/>)");
  const QRegularExpressionMatch match = first.match(record);
  EXPECT_TRUE(match.hasMatch()) << qPrintable(record);
  return record.replace(
      match.capturedStart(), match.capturedLength(),
      QString("<size width=\"%1\" height=\"%2\"/>").arg(size.width()).arg(size.height()));
}

// Records may be 100,000 pixels a side, and a view keeps several pictures
// and buffers of its size: each view is held to a screen's worth, and
// with it all it keeps, however large its record, also with many such
// records in one file.
TEST(RecordViews, ARecordOfAnySizeGetsAViewOfAScreensWorth) {
  // A dozen pictures, scaled copies, masks and back buffers at the largest
  // extent, four bytes a pixel (a waveform view keeps about ten).
  constexpr qint64 kViewBudget = 12 * view::kViewAreaLimit * 4;
  QTemporaryDir dir(test::homeDir() + "/huge-XXXXXX");
  ASSERT_FALSE(test::write_dudoze_texture(dir.path()).isEmpty());
  const QStringList records = one_record_per_view();
  ASSERT_EQ(records.size(), 17);
  // The smallest first: where views are not held, the largest would ask
  // for tens of gigabytes, so the test stops at its first failure.
  const QSize sizes[] = {{300, 100000}, {100000, 300}, {100000, 100000}};
  for (const QSize size : sizes) {
    QStringList all;
    for (const QString& record : records) all << sized(record, size);
    // Each record alone, then all in one file.
    QStringList bodies = all;
    bodies << all.join("\n ");
    for (const QString& body : bodies) {
      const QString what =
          QString("%1x%2 %3").arg(size.width()).arg(size.height()).arg(body.left(60));
      const QString path = test::write_dudoze(dir.path(), "huge.xml", body);
      model::skin document;
      ASSERT_TRUE(document.load_file(path, true)) << qPrintable(what);
      ASSERT_NE(document.image(), nullptr);
      QWidget window;
      window.resize(1280, 800);
      const qint64 before = dj::test::heapInUse();
      const int built = view::build_record_views(&window, document.root(), *document.image());
      view::resize_record_views(&window, 1.0f, 1.0f);
      const qint64 held = dj::test::heapInUse() - before;
      EXPECT_GE(built, 1) << qPrintable(what);
      EXPECT_LE(held, built * kViewBudget) << qPrintable(what) << " views " << built;
      for (const QWidget* view : window.findChildren<QWidget*>()) {
        EXPECT_LE(view->width(), view::kViewSideLimit) << qPrintable(what);
        EXPECT_LE(view->height(), view::kViewSideLimit) << qPrintable(what);
        EXPECT_LE(qint64(view->width()) * view->height(), view::kViewAreaLimit)
            << qPrintable(what) << " " << qPrintable(view->objectName());
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
