// The effect list in one thread and the deck in another, as in the program:
// the list's signals build the mirrors in the list's thread and hand the
// bank change to the deck's thread as values. A master deleted right after
// its removal signal is never read from the deck's thread (also under
// AddressSanitizer).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QThread>

#include "audio/effects/effectconfig.h"
#include "tests/audio/deck/deckfixture.h"

namespace dj::audio {
namespace {

CAudioEffectZPEffect* reverbNamed(const QString& name) {
  QFile file(QStringLiteral(":/config/fx.xml"));
  QDomDocument d;
  if (!file.open(QIODevice::ReadOnly) || !d.setContent(&file)) return nullptr;
  for (QDomElement e = d.documentElement().firstChildElement(); !e.isNull();
       e = e.nextSiblingElement()) {
    if (e.attribute(QStringLiteral("name")) != QLatin1String("Reverb")) continue;
    auto* effect = new CAudioEffectZPEffect(0);
    effect->loadFromXml(e, false);
    effect->setName(name);
    return effect;
  }
  return nullptr;
}

class DeckBankThreadsTest : public DeckTest {};

TEST_F(DeckBankThreadsTest, ListChangesReachADeckInAnotherThreadAsValues) {
  EffectConfig list;
  BassStream& d = makeDeck(48000);
  d.connectEffectList(&list);
  QThread engine;
  d.moveToThread(&engine);
  engine.start();
  const auto inDeck = [&](const std::function<void()>& f) {
    QMetaObject::invokeMethod(&d, f, Qt::BlockingQueuedConnection);
  };
  const auto counts = [&] {
    std::pair<int, int> c;
    inDeck([&] { c = {d.effectCount(0), d.effectCount(1)}; });
    return c;
  };

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    list.addCustomEffect(reverbNamed(QStringLiteral("Mine")));
    list.editCustomEffect(13);
    inDeck([&] {
      d.setSelectedEffect(13);
      d.setEffectActive(0, true, 0);
      d.setEffectParam(13, 0, 100.0f, 0);
    });
    // The master goes at once; the deck learns of it later, by its id.
    list.removeCustomEffect(13);
    list.addCustomEffect(reverbNamed(QStringLiteral("Next")));
    list.removeCustomEffect(13);
    EXPECT_EQ(counts(), std::make_pair(13, 13));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  engine.quit();
  engine.wait();
}

}  // namespace
}  // namespace dj::audio
