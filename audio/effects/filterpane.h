#pragma once

#include <QList>
#include <QPointer>
#include <memory>

class FloatTripleSlider;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace dj::audio {

class ZPKitFilter;

// The controls of a filter's editor pane, as its form made them: what the
// shared body of the kit filters fills and connects. The form object stays
// alive as long as this record; the widgets belong to the pane widget.
struct FilterPane {
  struct Group {
    int param;        // 0-based parameter index
    float low, high;  // the slider's fixed range
    FloatTripleSlider* slider;
    QLabel* label;
    QComboBox* mapping;
  };
  std::shared_ptr<void> form;
  QGroupBox* enabled = nullptr;
  QPushButton* reset = nullptr;
  QList<Group> groups;
  // The oscillator block and "Use BPM" (on the tempo parameter's group) of
  // the modulated filters; null in the other panes.
  QComboBox* lfoType = nullptr;
  QComboBox* phase = nullptr;
  QCheckBox* noise = nullptr;
  QCheckBox* useBpm = nullptr;
  // The filter that built the pane (the only one that writes into it).
  QPointer<ZPKitFilter> owner;
};

}  // namespace dj::audio
