#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace dj::audio {

class CAudioEffectZPEffect;

// The list of effect presets both decks' effect banks offer: the masters
// read from the preset description (":/config/fx.xml"), then the custom
// effects the effect editor adds. Owns every effect in the list. Lives on
// the GUI thread; the decks keep mirrors of the listed effects, following
// the three signals. Keeps the limiter option (LimiterOption) in step with
// the general settings.
class EffectConfig : public QObject {
  Q_OBJECT
 public:
  static const char* const kDefaultPath;

  // Reads the presets from `path` (another path is for tests). A missing
  // file gives an empty list; one that cannot be read or parsed also shows
  // what is wrong in a message box. With `withEditors` (the effect editor
  // is shown: "-debug") every preset's filters build their editor panes as
  // they are read, before the decks copy them; otherwise no pane is built.
  explicit EffectConfig(QObject* parent = nullptr,
                        const QString& path = QString::fromLatin1(kDefaultPath),
                        bool withEditors = false);
  ~EffectConfig() override;

  // The index of the first effect of that name, or -1.
  int indexOfName(const QString& name) const;
  // Null outside the list.
  CAudioEffectZPEffect* effectAt(int index) const;
  QStringList effectNames() const;
  int count() const { return static_cast<int>(m_effects.size()); }
  bool withEditors() const { return m_withEditors; }

  // Takes ownership of an effect the editor made.
  void addCustomEffect(CAudioEffectZPEffect* effect);
  // Indexes outside the list do nothing.
  void removeCustomEffect(int index);
  void editCustomEffect(int index);

 signals:
  void customEffectListElementAdded(CAudioEffectZPEffect* effect);
  void customEffectListElementAboutToBeRemoved(CAudioEffectZPEffect* effect);
  void customEffectEdit(CAudioEffectZPEffect* effect);

 private:
  void load();

  QString m_path;
  bool m_withEditors;
  QList<CAudioEffectZPEffect*> m_effects;
};

}  // namespace dj::audio
