#pragma once

#include <QImage>
#include <QString>

namespace dj::view {

// The skin's pictures. A name such as "buttons/2d_track_play" and a state
// suffix such as "_normal.png" make the resource path; a name given without
// an extension and without a suffix is also looked for as ".png". Each path
// is decoded once, into premultiplied ARGB32, and every later load shares
// that decode, so a hundred step buttons hold one picture. A missing picture
// is a null image and nothing is reported. GUI thread only.
class SkinImages {
 public:
  static QString prefix();  // ":/ResSkin/res/res_skin/"

  static QImage load(const QString& name, const QString& suffix = QString());
  // The same for a complete path (a resource or a file).
  static QImage loadPath(const QString& path);

  // Forgets every decode (the images already handed out stay valid).
  static void clearCache();
};

}  // namespace dj::view
