#pragma once

// The effects page over a real effect list read from the compiled-in
// presets, with the "+" menu answered by the test.

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QTabBar>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterbase.h"
#include "effecteditor/filtertabwidget.h"
#include "effecteditor/settingseffects.h"
#include "tests/support/testenv.h"

namespace dj::test {

// The next "+" menus choose the action of that text; an empty text
// dismisses them.
inline void answerMenusWith(const QString& text) {
  MessageBoxProvider::setMenuAnswerer([text](QMenu& menu, QPoint) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text() == text) return action;
    return nullptr;
  });
}

struct EffectsPage {
  explicit EffectsPage(audio::EffectConfig* list) : page(list) {}

  template <class T>
  T* child(const char* name) const {
    return page.findChild<T*>(QString::fromLatin1(name));
  }
  QListWidget* list() const { return child<QListWidget>("_customFilterListWidget"); }
  FilterTabWidget* tabs() const { return child<FilterTabWidget>("tabWidget"); }
  QPushButton* plus() const { return child<QPushButton>("addFilterPushButton"); }
  QWidget* detail() const { return child<QWidget>("_detailWidget"); }
  void create() { child<QPushButton>("_createEffectPushButton")->click(); }
  void addFilter(const QString& name) {
    answerMenusWith(name);
    plus()->click();
    installBoxAnswerer();
  }
  // The tab labels, left to right, and the chain's filter names in order.
  QStringList tabLabels() const {
    QStringList labels;
    for (int i = 0; i < tabs()->count(); ++i) labels << tabs()->tabText(i);
    return labels;
  }
  static QStringList chain(const audio::CAudioEffectZPEffect* effect) {
    QStringList names;
    for (const audio::ZPFilterBase* f : effect->filters()) names << f->name();
    return names;
  }

  audio::settings_effects page;
};

}  // namespace dj::test
