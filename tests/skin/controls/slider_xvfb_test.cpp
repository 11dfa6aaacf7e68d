// Faders and knobs in a real X window with the real pointer: the pointer
// hidden during a drag and put back after it, and the pictures a DJ sees.

#include <gtest/gtest.h>

#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/sliders.h"
#include "skin/controls/skinimages.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"
#include "tests/support/xinput.h"

using namespace dj;

namespace {

// Wraps a position the way the engine's property changes carry it, in the steps field of an
// AudioProp.
QVariant prop(double position) {
  AudioProp p;
  p.steps = position;
  return QVariant::fromValue(p);
}

// Whether every pixel is within tolerance of the expected one.
bool looksLike(const QImage& shown, const QImage& expected, int tolerance = 3) {
  // Comes first so that the loops below never read a pixel outside the expected picture.
  if (shown.size() != expected.size()) return false;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb a = shown.pixel(x, y);
      const QRgb b = expected.pixel(x, y);
      // Each colour channel is judged by itself and alpha is ignored. With the default tolerance a
      // difference of 3 passes and 4 fails.
      if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
          std::abs(qBlue(a) - qBlue(b)) > tolerance)
        return false;
    }
  }
  return true;
}

// Pictures drawn as the slider draws them, on the window's black.
QImage onBlack(QSize size, std::initializer_list<std::pair<QRect, QImage>> layers) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  // Later layers cover earlier ones, so a thumb must follow its track in the list. Each picture is
  // scaled to its rectangle.
  for (const auto& [rect, picture] : layers) painter.drawImage(rect, picture);
  return image;
}

bool pointerHidden() {
  // The override cursor is null when none is set, which counts as a visible pointer.
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::BlankCursor;
}

// Places one of each kind of slider on a black hub window and shows it before each test. The hub
// owns the sliders, so the raw pointers are valid until the fixture is destroyed.
class SliderUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the gestures don't run on
    // another platform plugin.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(input.isOpen());
    hub.fillBlack();
    hub.resize(360, 160);
    knob = new view::main_volume_slider(&hub);
    knob->move(20, 20);
    fader = new view::deck1_volume_fader(&hub);
    fader->move(120, 20);
    pitch = new view::deck1_pitch_slider(&hub);
    pitch->move(170, 20);
    crossfader = new view::crossfader_slider(&hub);
    crossfader->move(210, 20);
    range = new view::deck1_effect1_double_slider(&hub);
    range->move(210, 80);
    hub.show();
    // Pointer input and screen grabs need the window to be really on the screen, not merely asked
    // for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  }
  QPoint screenCentre() const {
    // QRect's right and bottom are inclusive, so a 1280 pixel wide screen starting at 0 gives (0 +
    // 1279) / 2 = 639.
    const QRect g = knob->screen()->geometry();
    return QPoint((g.left() + g.right()) / 2, (g.top() + g.bottom()) / 2);
  }

  // Members are destroyed in reverse order, so the engine outlasts the hub and the sliders on it.
  test::TestEngine engine;
  test::TestHub hub;
  test::XInput input;
  view::slider_view* knob = nullptr;
  view::slider_view* fader = nullptr;
  view::slider_view* pitch = nullptr;
  view::slider_view* crossfader = nullptr;
  view::slider_view* range = nullptr;
};

TEST_F(SliderUnderX, AKnobHidesThePointerAndPutsItBackWherePressed) {
  const QPoint pressAt = knob->mapToGlobal(knob->rect().center());
  const QPoint centre = screenCentre();
  // The drag is measured from the screen's centre, so the pointer must have arrived there before
  // the next move, or the distance would not be 37 pixels. That distance is a tenth of the full
  // 370, which gives about 3276 of 32766.
  input.moveTo(pressAt)
      .press()
      .waitUntil(pointerHidden)
      .waitUntil([this] { return (QCursor::pos() - screenCentre()).manhattanLength() <= 1; })
      .moveTo(centre - QPoint(0, 37))
      .waitUntil([this] { return knob->value() > 0; })
      .release()
      .waitUntil([] { return !pointerHidden(); });
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  // 37 pixels up over five widths of 74.
  EXPECT_NEAR(knob->value(), 32766 * 37 / 370, 100);
  QPoint back;
  // The comma expression reads the pointer afresh on each retry. The outer parentheses keep its
  // commas from splitting the macro's argument.
  QTRY_VERIFY((back = input.pointer(),
               std::abs(back.x() - pressAt.x()) <= 1 && std::abs(back.y() - pressAt.y()) <= 1));
  EXPECT_FALSE(hub.actions.isEmpty());
  // The gesture must end with a release, so the last action reported is no longer pressed.
  EXPECT_FALSE(hub.actions.last().value.pressed);
}

TEST_F(SliderUnderX, AFaderLeavesThePointerOnItsThumb) {
  // Taken before the drag, as the thumb moves with the value and the old position is needed for
  // the comparison below.
  const QRect thumb = fader->thumb_rect(1);
  const QPoint pressAt = fader->mapToGlobal(thumb.center());
  const QPoint centre = screenCentre();
  input.moveTo(pressAt)
      .press()
      .waitUntil(pointerHidden)
      .waitUntil([this] { return (QCursor::pos() - screenCentre()).manhattanLength() <= 1; })
      .moveTo(centre - QPoint(0, 21))
      .waitUntil([this] { return fader->value() > 0; })
      .release()
      .waitUntil([] { return !pointerHidden(); });
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  // 21 of 84 pixels is a quarter of the travel, about 8191, so values from 7791 to 8591 pass.
  EXPECT_NEAR(fader->value(), 32766 * 21 / 84, 400);
  // The thumb moved up with the value, and the pointer is on it.
  const QRect moved = fader->thumb_rect(1);
  // Widget coordinates grow downwards, so a smaller top means higher up.
  EXPECT_LT(moved.top(), thumb.top());
  // The pointer should come back to the fader's horizontal middle, six pixels below the top of the
  // moved thumb, and not to where it was pressed.
  const QPoint expected = fader->mapToGlobal(QPoint(fader->width() / 2, moved.top() + 6));
  QPoint at;
  QTRY_VERIFY((at = input.pointer(),
               std::abs(at.x() - expected.x()) <= 1 && std::abs(at.y() - expected.y()) <= 1));
  // The one pixel margin matches the tolerance allowed above.
  EXPECT_TRUE(moved.adjusted(-1, -1, 1, 1).contains(fader->mapFromGlobal(at)));
}

TEST_F(SliderUnderX, PicturesAsADjSeesThem) {
  // A knob at the middle shows frame 15 of 29.
  knob->received_audio_property_changed(AUDIO_MASTER_VOLUME, 0, prop(16383));
  const QImage frame15 =
      view::SkinImages::load(QStringLiteral("master_pot/2d_master_potentiometer_15"));
  ASSERT_FALSE(frame15.isNull());
  const QImage expectedKnob = onBlack(knob->size(), {{knob->rect(), frame15}});
  QTRY_VERIFY(looksLike(test::onScreen(knob), expectedKnob));
  // The counter-check: the neighbouring frame must fail the same comparison, or the match above
  // would not tell one frame from the next.
  const QImage frame14 =
      view::SkinImages::load(QStringLiteral("master_pot/2d_master_potentiometer_14"));
  EXPECT_FALSE(looksLike(onBlack(knob->size(), {{knob->rect(), frame14}}), expectedKnob));

  // The pitch fader at 0 draws its thumb at the top.
  const QImage track = view::SkinImages::load("sliders/2d_track_pitch_slider", "_normal.png");
  const QImage thumb = view::SkinImages::load("sliders/2d_track_pitch_slider_thumb", "_normal.png");
  const QImage expectedPitch =
      onBlack(pitch->size(), {{pitch->rect(), track}, {QRect(0, 0, 24, 12), thumb}});
  // Retries until the repaint has reached the screen.
  QTRY_VERIFY(looksLike(test::onScreen(pitch), expectedPitch));

  // Lit: the faders part way, the range slider's thumbs apart.
  fader->received_audio_property_changed(AUDIO_DECK_VOLUME, 1, prop(24000));
  crossfader->received_audio_property_changed(AUDIO_CROSSFADER, 0, prop(10000));
  // The two limits arrive as separate changes. The one flagged true moves thumb 1 and the one
  // flagged false moves thumb 2, as the positions below show.
  range->received_audio_property_changed(
      AUDIO_EFFECT_LIMITS, 1, QVariant::fromValue(AUDIOEffectLimitInfo{0, true, 8000, 1}));
  range->received_audio_property_changed(
      AUDIO_EFFECT_LIMITS, 1, QVariant::fromValue(AUDIOEffectLimitInfo{0, false, 26000, 1}));
  // A travel of 22 pixels fits both results: 8000 * 22 / 32766 is cut to 5 and 26000 * 22 / 32766
  // to 17, with 7 more added for thumb 2.
  EXPECT_EQ(range->thumb_rect(1).left(), 5);
  EXPECT_EQ(range->thumb_rect(2).left(), 7 + 17);
  // The shot below is not compared with anything, so there is no condition to wait for and a fixed
  // pause lets the repaints through.
  QTest::qWait(50);
  const QImage shot = hub.screen()->grabWindow(hub.winId()).toImage();
  // Only the saving is checked; the picture is there for a person to look at.
  EXPECT_FALSE(test::saveScreenshot("sliders_knob_faders_range", shot).isEmpty());
}

}  // namespace
