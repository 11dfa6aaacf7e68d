#pragma once

#include <QImage>
#include <QToolButton>

// A tool button drawn from four images (normal, disabled, hover, pressed);
// its size is the normal image's.
class IconButton : public QToolButton {
 public:
  IconButton(const QString& normal, const QString& disabled, const QString& hover,
             const QString& pressed, QWidget* parent = nullptr);

  QSize sizeHint() const override { return normalImage.size(); }

 private:
  QImage normalImage;
};
