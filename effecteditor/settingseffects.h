#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/settingspanel.h"

class QPushButton;

namespace Ui {
class settings_effects;
}

namespace dj::audio {

class AlwaysShowCornerWidgetStyle;
class CAudioEffectZPEffect;
class EffectConfig;
class ZPFilterBase;

// The effects page of the settings window, shown only with "-debug". It
// lists the effects of the effect list, creates, renames and deletes custom
// effects, edits the current effect's properties and builds its chain of
// filters, one tab per filter holding the filter's editor pane. Every edit
// goes at once to the list's effect, which the decks' mirrors follow: the
// page is live and stores nothing. Ok and Cancel alike announce the current
// effect as edited, so the decks take its new name.
//
// The tabs always mirror the current effect's chain. Panes belong to their
// filters: a pane whose tab is cleared stays a hidden child of the tab
// widget (taking it out and back re-polished its whole tree: 42 ms instead
// of 6 for an effect of nine filters), and the page's destructor hands
// every pane back without a parent; the page never deletes one. A filter
// that has no pane gets an empty tab of the page's own.
class settings_effects : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_effects(EffectConfig* effects, QWidget* parent = nullptr);
  ~settings_effects() override;

  // Announces the current effect as edited and sends settings_changed for
  // the effects category, after Ok and Cancel alike.
  void save_settings() override;

  // The effect of the list's current row, or null.
  CAudioEffectZPEffect* currentEffect() const;

 public slots:
  void addFilter(bool);
  void removeFilter(int index);
  void moveFilter(int from, int to);
  void receiveAllwaysEnabled(bool on);
  void receiveHiddenEnabled(bool hidden);
  void receivePriorityChanged(int priority);
  void receiveOnTransitionTimeChanged(int ms);
  void receiveOffTransitionTimeChanged(int ms);
  void receiveSmoothingEnabledChanged(bool on);
  void receiveSmoothingFactorChanged(int value);
  void createCustomEffect(bool);
  void removeCustomEffect(bool);
  void currentCustomEffectChanged(int row);
  void currentCustomEffectNameChanged(const QString& text);

 private:
  void refill();
  // Rebuilds the tabs from the effect's chain (none for null).
  void showFilters(CAudioEffectZPEffect* effect);
  void clearTabs();
  // Takes the tab at index out; a pane goes back to its filter.
  void takeTab(int index);
  void addFilterTab(ZPFilterBase* filter, const QString& label);

  std::unique_ptr<Ui::settings_effects> m_form;
  QPointer<EffectConfig> m_effects;
  std::unique_ptr<AlwaysShowCornerWidgetStyle> m_cornerStyle;
  QPushButton* m_addButton = nullptr;
  // Empty tabs taken out, still the tab widget's children.
  QList<QWidget*> m_spareTabs;
  bool m_loading = false;
};

}  // namespace dj::audio
