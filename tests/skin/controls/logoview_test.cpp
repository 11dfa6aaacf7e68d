/*
 * Checks a logo view against the picture it is built from. At first its size limits are the
 * picture's own size and it paints the pixels unchanged. A resize then makes a separate scaled
 * copy and leaves the source as it was. With no picture to load, the size stays zero and resizing
 * yields no copy.
 */
#include "skin/controls/logoview.h"

#include <gtest/gtest.h>

#include "skin/controls/catalogue/logos.h"
#include "skin/controls/skinimages.h"

using namespace dj;

TEST(LogoView, TakesItsImagesSizeAndScalesKeepingTheAspect) {
  view::skin_top_logo logo;
  const QImage image = view::SkinImages::load("misc/orvato_skin_logo", ".png");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(logo.minimumSize(), image.size());
  EXPECT_EQ(logo.maximumSize(), image.size());
  QImage painted(image.size(), QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::transparent);
  // Drawing the children alone leaves out the window background, so transparent pixels stay
  // transparent for the comparison.
  logo.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(painted, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));

  logo.resize_received(1.0f, 0.5f);
  const QImage shown = logo.shown_image();
  EXPECT_EQ(shown.height(), image.height() / 2);
  EXPECT_NEAR(double(shown.width()) / shown.height(), double(image.width()) / image.height(),
              double(image.width()) / image.height() / shown.height());
  EXPECT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(logo.source_image(), image);
}

TEST(LogoView, AMissingImageGivesAnEmptyLogo) {
  view::logo_view logo(nullptr, "misc/no_such_image");
  EXPECT_EQ(logo.minimumSize(), QSize(0, 0));
  EXPECT_EQ(logo.maximumSize(), QSize(0, 0));
  logo.resize_received(2.0f, 2.0f);
  EXPECT_TRUE(logo.shown_image().isNull());
}
