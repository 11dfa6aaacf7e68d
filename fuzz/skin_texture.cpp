// A skin's texture image, as the skin names it beside its description: read
// through the skin's own loader (its allocation limit), and the preview cut
// out of it.

#include <QImage>
#include <QRect>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzhome.h"
#include "skin/model/skin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QString path = dj::fuzz::writeInput("skin/texture.png", data, size);
  dj::model::skin skin;
  const bool loaded = skin.load_texture(path);
  const QImage* image = skin.image();
  if (loaded != (image && !image->isNull())) {
    std::fprintf(stderr, "the texture's answer and its image disagree\n");
    std::abort();
  }
  if (image && qint64(image->sizeInBytes()) > qint64(dj::model::skin::kTextureLimitMb) << 20) {
    std::fprintf(stderr, "a texture decoded past the allocation limit\n");
    std::abort();
  }
  skin.preview_rect = QRect(-4, 2, 40, 30);
  const QImage preview = skin.preview_image();
  if (!preview.isNull() && (preview.width() > 40 || preview.height() > 30)) {
    std::fprintf(stderr, "a preview larger than its rectangle\n");
    std::abort();
  }
  return 0;
}
