#pragma once

#include <QImage>
#include <QWidget>

class HoverPoints;

// The crossfader curve canvas of the mixer page: a dark background with a
// shade fading from the top, a grey frame, and two sets of draggable
// points over it, deck A (circles, red line) and deck B (squares, blue
// line). Deck B's set is attached last, so it sees mouse input first and
// is drawn on top.
class MixerWidget : public QWidget {
  Q_OBJECT
 public:
  explicit MixerWidget(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {250, 100}; }

  HoverPoints* deckA() const { return m_deckA; }
  HoverPoints* deckB() const { return m_deckB; }
  // The shade as last painted (remade when the size changed).
  const QImage& shade() const { return m_shade; }

 signals:
  // Either set's points changed.
  void colorsChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_shade;
  HoverPoints* m_deckA;
  HoverPoints* m_deckB;
};
