#pragma once

#include <QObject>

namespace dj::audio {

// The list of effect presets both decks' effect banks offer.
class EffectConfig : public QObject {
  Q_OBJECT
 public:
  explicit EffectConfig(QObject* parent = nullptr);
  ~EffectConfig() override;
};

}  // namespace dj::audio
