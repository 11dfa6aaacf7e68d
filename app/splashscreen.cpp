/*
 * Opens the picture on the parent's screen.
 */
#include "app/splashscreen.h"

namespace dj::common {

SplashScreen::SplashScreen(QWidget* parent, const QPixmap& picture, Qt::WindowFlags flags)
    : QSplashScreen(parent ? parent->screen() : nullptr, picture, flags) {
  // Passing the flags again keeps it a window; setParent(parent) alone would embed it.
  if (parent) setParent(parent, windowFlags());
}

SplashScreen::~SplashScreen() = default;

}  // namespace dj::common
