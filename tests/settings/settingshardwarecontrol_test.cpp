/*
 * Runs the hardware page against fake MIDI and HID devices and checks which controllers it lists,
 * opens, stores and hands on. A test first gives its HardwareRig stored settings and ports, then
 * calls start(), and after that clicks, replugs or cancels. Results are read from the page's tabs
 * and also from state outside it: the configured controllers, the open editors, the mapping store
 * and the saved settings. That state and the menu answerer are shared by the whole process, so the
 * order in which rigs are built and destroyed matters. The last part follows a note from a fake
 * port to a receiver on another thread.
 */
#include "settings/settingshardwarecontrol.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "controllers/midimessage.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/settings/hardwarerig.h"
#include "tests/support/formtree.h"
#include "tests/support/testenv.h"

namespace {

using dj::console_id;
using dj::settings_hardware_control;
using dj::test::HardwareRig;

console_id named(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

// Titles come in tab order, so comparing the lists also checks the order of the tabs.
QStringList tabTitles(const settings_hardware_control& page) {
  QStringList titles;
  for (int i = 0; i < page.controllerTabs()->count(); ++i)
    titles << page.controllerTabs()->tabText(i);
  return titles;
}

// An identity reply of the maker's controllers: pattern 4 with the first
// revision byte 07.
const QByteArray kPattern4Reply = QByteArray::fromHex("F07E7F06027D000002000E0007000000F7");

// Chooses the menu entry with this text (the harness dismisses menus).
void chooseInMenus(const QString& text) {
  // The text is captured by value because the answerer is called after this function has returned.
  // It stays installed until another one replaces it. An entry must match in full, "(MIDI)"
  // included; with no match the null result dismisses the menu.
  dj::MessageBoxProvider::setMenuAnswerer([text](QMenu& menu, QPoint) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text() == text) return action;
    return nullptr;
  });
}

class HardwarePage : public testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so an answerer left by one test does not reach
  // the next.
  void TearDown() override { dj::test::installBoxAnswerer(); }
};

// The page over the hub on fake ports, one row per situation; each row
// starts from nothing.
TEST_F(HardwarePage, ControllerTable) {
  struct Expect {
    // A tab shows the present device's name, while the configured list holds the identity that
    // matched it. The two can differ: the tab "Pad Pro" goes with the stored "Pad HID".
    QStringList tabs;
    QList<console_id> configured;
  };
  struct Row {
    const char* what;
    // Gets a rig that is not started, so a row can prepare settings and ports and then call
    // start() itself. An ASSERT inside leaves only this function; the common checks after it still
    // run.
    std::function<void(HardwareRig&)> run;
    Expect expect;
  };
  const QList<console_id> builtIn = settings_hardware_control::builtInControllers();
  const std::vector<Row> rows = {
      {"nothing present", [](HardwareRig& rig) { rig.start(); }, {{}, {}}},
      {"a device matching pattern 4: the pattern is configured",
       [](HardwareRig& rig) {
         rig.midi->addPort("DJ-Deck MkII", 20, 0);
         rig.midi->setReplies(20, 0, {{0, kPattern4Reply}});
         rig.start();
         // The whole start makes one announcement, which is why later rows count from a value
         // taken after start().
         EXPECT_EQ(rig.announced(), 1);
         EXPECT_EQ(dj::controllerEditors().size(), 1);
         EXPECT_EQ(dj::app_settings::published()->controller_list, dj::configuredControllers());
       },
       {{"DJ-Deck MkII"}, {builtIn[3]}}},
      {"unplugged: tab, editor and bindings go, one announcement; plugged back",
       [](HardwareRig& rig) {
         rig.store({named("Keys")});
         rig.writeMapping("Keys");
         rig.midi->addPort("Keys", 24, 0);
         rig.start();
         // Shows that the binding was loaded at the start; without this the later check that it is
         // gone would prove nothing.
         ASSERT_EQ(dj::midiMappingStore::bindingsFor(named("Keys")).size(), 1);
         const int before = rig.announced();
         rig.midi->removePort(24, 0);
         rig.rescan();
         EXPECT_EQ(rig.announced(), before + 1);
         EXPECT_TRUE(tabTitles(*rig.page).isEmpty());
         EXPECT_TRUE(dj::controllerEditors().isEmpty());
         EXPECT_FALSE(dj::midiMappingStore::contains(named("Keys")));
         EXPECT_TRUE(dj::configuredControllers().isEmpty());
         // Nothing is chosen again here. Unplugging drops the open controller but not the choice,
         // so the rescan alone brings back the tab and the binding.
         rig.midi->addPort("Keys", 24, 0);
         rig.rescan();
         EXPECT_EQ(rig.announced(), before + 2);
         EXPECT_EQ(dj::midiMappingStore::bindingsFor(named("Keys")).size(), 1);
       },
       {{"Keys"}, {named("Keys")}}},
      {"the menu offers only devices not chosen; nameless by identity text",
       [](HardwareRig& rig) {
         rig.store({named("Keys")});
         rig.midi->addPort("Keys", 24, 0);
         rig.midi->addPort("Pads", 28, 0);
         rig.hid->addDevice({"/dev/hidraw7", 0x1, 0x2, "SER", ""});
         rig.start();
         dj::test::clearAnsweredMenus();
         rig.addButton()->click();
         ASSERT_EQ(dj::test::answeredMenus().size(), 1);
         // The nameless device is listed by its identity text: empty name, ids 1 and 2, an empty
         // part and 1 for HID, giving "&1&2&&1". A menu takes a single "&" as a shortcut mark, so
         // each one is doubled. "Keys" is missing because it already has a tab.
         EXPECT_EQ(dj::test::answeredMenus()[0].items,
                   QStringList({"Pads (MIDI)", "&&1&&2&&&&1 (HID)"}));  // "&" escaped
         EXPECT_EQ(tabTitles(*rig.page), QStringList({"Keys"}));        // dismissed: no change
         chooseInMenus("Pads (MIDI)");
         rig.addButton()->click();
         // The count stays at 1 because chooseInMenus() replaced the harness's answerer, which is
         // the one that records menus.
         EXPECT_EQ(dj::test::answeredMenus().size(), 1);  // answered by the test's own
         // An added controller opens at once.
         ASSERT_TRUE(QTest::qWaitFor([&] { return rig.hub->runningInputs().size() == 2; }, 10000));
       },
       {{"Keys", "Pads"}, {named("Keys"), named("Pads")}}},
      {"two devices both with tabs: the add button does nothing",
       [](HardwareRig& rig) {
         rig.store({named("Keys"), named("Pads")});
         rig.midi->addPort("Keys", 24, 0);
         rig.midi->addPort("Pads", 28, 0);
         rig.start();
         dj::test::clearAnsweredMenus();
         rig.addButton()->click();
         EXPECT_TRUE(dj::test::answeredMenus().isEmpty());
       },
       {{"Keys", "Pads"}, {named("Keys"), named("Pads")}}},
      {"five chosen and present: four editors, the add button does nothing",
       [](HardwareRig& rig) {
         rig.store({named("A"), named("B"), named("C"), named("D"), named("E")});
         for (int i = 0; i < 5; ++i) rig.midi->addPort(QString(QChar('A' + i)), 20 + i, 0);
         // F is present and not chosen, so the menu would have something to offer. The add button
         // stays idle because four editors are open, not for want of a device.
         rig.midi->addPort("F", 30, 0);
         rig.start();
         EXPECT_EQ(dj::controllerEditors().size(), 4);
         dj::test::clearAnsweredMenus();
         rig.addButton()->click();
         EXPECT_TRUE(dj::test::answeredMenus().isEmpty());
         // Five built-in identities and the five stored ones. E remains chosen although it gets no
         // editor.
         EXPECT_EQ(rig.page->chosenControllers().size(), 10);
       },
       {{"A", "B", "C", "D"}, {named("A"), named("B"), named("C"), named("D")}}},
      {"closing a tab",
       [](HardwareRig& rig) {
         rig.store({named("Keys"), named("Pads")});
         rig.writeMapping("Keys");
         rig.midi->addPort("Keys", 24, 0);
         rig.midi->addPort("Pads", 28, 0);
         rig.start();
         // The argument is the tab's index, so 0 closes "Keys". Its binding goes with it, and the
         // five built-in identities and "Pads" make the 6 below.
         rig.page->delDevice(0);
         EXPECT_FALSE(dj::midiMappingStore::contains(named("Keys")));
         EXPECT_EQ(rig.page->chosenControllers().size(), 6);
       },
       {{"Pads"}, {named("Pads")}}},
      {"Cancel after adding closes the added controller",
       [](HardwareRig& rig) {
         rig.midi->addPort("Keys", 24, 0);
         rig.start();
         chooseInMenus("Keys (MIDI)");
         rig.addButton()->click();
         ASSERT_EQ(tabTitles(*rig.page), QStringList({"Keys"}));
         rig.page->cancel_settings();
         // Saving after Cancel must not bring the dropped addition back, so the list is checked
         // after both calls.
         rig.page->save_settings();
         EXPECT_EQ(rig.page->chosenControllers(), settings_hardware_control::builtInControllers());
       },
       {{}, {}}},
      {"Cancel after closing brings the controller back",
       [](HardwareRig& rig) {
         rig.store({named("Keys")});
         rig.writeMapping("Keys");
         rig.midi->addPort("Keys", 24, 0);
         rig.start();
         rig.page->delDevice(0);
         ASSERT_TRUE(tabTitles(*rig.page).isEmpty());
         rig.page->cancel_settings();
         // The closed controller has to survive the save as well, and its binding must be loaded
         // again, not just its tab.
         rig.page->save_settings();
         EXPECT_EQ(dj::midiMappingStore::bindingsFor(named("Keys")).size(), 1);
       },
       {{"Keys"}, {named("Keys")}}},
      {"a stored HID entry reads back and matches the device by its ids",
       [](HardwareRig& rig) {
         // The ids are stored as hexadecimal text without a prefix. The device added next has
         // another name, so only the ids can make the match.
         rig.storeText("Pad HID&1234&abcd&&1;");
         rig.hid->addDevice({"/dev/hidraw3", 0x1234, 0xABCD, "S", "Pad Pro"});
         rig.start();
         const console_id stored = rig.page->chosenControllers().last();
         EXPECT_EQ(stored.names, QStringList({"Pad HID"}));
         EXPECT_EQ(stored.vendorId, 0x1234);
         EXPECT_EQ(stored.productId, 0xABCD);
         EXPECT_TRUE(stored.hid);
       },
       {{"Pad Pro"}, {[] {
          console_id id = named("Pad HID");
          id.vendorId = 0x1234;
          id.productId = 0xABCD;
          id.hid = true;
          return id;
        }()}}},
      {"a three-part entry is ignored",
       [](HardwareRig& rig) {
         rig.storeText("Keys&0&0;");
         // The port is present under the stored name, so the missing tab comes from the rejected
         // entry. A full one has five parts, as in "Keys&0&0&&0;".
         rig.midi->addPort("Keys", 24, 0);
         rig.start();
         EXPECT_EQ(rig.page->chosenControllers(), settings_hardware_control::builtInControllers());
       },
       {{}, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Built inside the loop, so one row's page and hub are gone before the next row starts.
    HardwareRig rig;
    row.run(rig);
    // Some rows leave their own menu answerer behind; the harness's is installed again before the
    // next row.
    dj::test::installBoxAnswerer();
    ASSERT_TRUE(rig.page);
    EXPECT_EQ(tabTitles(*rig.page), row.expect.tabs);
    EXPECT_EQ(dj::configuredControllers(), row.expect.configured);
    EXPECT_EQ(dj::controllerEditors().size(), row.expect.tabs.size());
  }
  // The last rig is destroyed by now, and no editor may outlive its page.
  EXPECT_TRUE(dj::controllerEditors().isEmpty());
}

// "midi-devices" as written by Ok, and the stored pairs' rule.
TEST_F(HardwarePage, StoredTexts) {
  console_id hid = named("Pad & Co");
  hid.vendorId = 0x1234;
  hid.productId = 0xAB;
  hid.hid = true;
  // Names are escaped twice. Inside an identity only special characters are, so "A&B" becomes
  // "A%26B"; then the whole text is percent-encoded, which makes it "A%2526B". A space or "Ш" is
  // touched only by the second step, hence "%20" and "%D0%A8". Ids are lower-case hexadecimal
  // without padding: 0xAB is "ab".
  const struct {
    QList<console_id> chosen;
    const char* text;
  } cases[] = {
      {{named("Keys")}, "Keys%260%260%26%260%3B"},
      {{named("A&B"), named("Ш")}, "A%2526B%260%260%26%260%3B%D0%A8%260%260%26%260%3B"},
      {{hid}, "Pad%20%2526%20Co%261234%26ab%26%261%3B"},
      {{named("x@y;z|%")}, "x%2540y%253Bz%257C%2525%260%260%26%260%3B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HardwareRig rig;
    rig.store(c.chosen);
    rig.start();
    EXPECT_TRUE(rig.page->apply_settings());
    const QString written = dj::settings_manager::instance()->value(Settings_Midi, "midi-devices");
    // The built-in identities come first.
    QString builtIns;
    for (const console_id& id : settings_hardware_control::builtInControllers())
      builtIns += QString::fromLatin1(QUrl::toPercentEncoding(id.toString() + ";"));
    EXPECT_EQ(written, builtIns + c.text);
    // What was written is read back as it was.
    HardwareRig again(QString(), false);
    again.start();
    // mid(5) skips the built-in identities, which are written and read back ahead of the chosen
    // ones.
    EXPECT_EQ(again.page->chosenControllers().mid(5), c.chosen);
  }

  // The names and paths contain the format's own separators, and the last two pairs have an empty
  // path and an empty identity. All must come back unchanged.
  const QList<dj::mapping_pair> pairs = {
      {named("Keys"), "/home/dj/midi/Keys.xml"},
      {named("A&B|C;D@E%F"), "/x/map; with | bars & 100%.xml"},
      {hid, ""},
      {console_id(), "Ünïcödé.xml"},
  };
  const QString stored = dj::writeMappingPairs(pairs);
  // Four pairs need three "|" between them and one ";" each. The second pair has both characters
  // in its name and in its path, so a missed escape would raise the counts.
  EXPECT_EQ(stored.count('|'), 3);
  EXPECT_EQ(stored.count(';'), 4);
  EXPECT_TRUE(stored.startsWith("Keys%260%260%26%260;%2Fhome%2Fdj%2Fmidi%2FKeys.xml|A%2526B"))
      << stored.toStdString();
  EXPECT_EQ(dj::readMappingPairs(stored), pairs);

  // Broken stored pairs: entries without ";" or empty are skipped.
  const struct {
    const char* text;
    int count;
  } broken[] = {
      {"", 0}, {"|||", 0}, {"Keys&0&0&&0", 0}, {";", 1}, {"Keys&0&0&&0;a;b|x", 1}, {"%GG;%ZZ", 1},
  };
  // A pair needs a ";" but neither half needs text, so ";" alone counts as one. In
  // "Keys&0&0&&0;a;b|x" the second ";" does not make another pair, and "x" has none and is
  // skipped.
  for (const auto& b : broken) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(dj::readMappingPairs(b.text).size(), b.count);
  }
  // An invalid escape is kept as plain text and does not make the pair unreadable.
  EXPECT_EQ(dj::readMappingPairs("%GG;%ZZ")[0].mappingName, "%ZZ");
}

// Whatever is stored, the page starts with the built-in identities and the
// entries that read; nothing crashes.
TEST_F(HardwarePage, BadStoredLists) {
  QString many;
  for (int i = 0; i < 10000; ++i) many += QString("Dev%1&0&0&&0;").arg(i);
  const QString longName(4096, QChar('n'));
  const struct {
    const char* what;
    QString stored;  // before percent-encoding
    // Includes the five built-in identities, so 10005 means that all 10,000 entries were read. In
    // the ids case "zzzz" is no hexadecimal number and 10000 is above FFFF, so only C is kept: 5 +
    // 1 = 6.
    qsizetype chosen;
  } cases[] = {
      {"1 MB of one name", QString(1 << 20, QChar('a')) + "&0&0&&0;", 6},
      {"10,000 entries", many, 10005},
      {"ids zzzz and above FFFF", "A&zzzz&0&&0;B&10000&0&&0;C&ffff&0&&0;", 6},
      {"a name of 4 KB", longName + "&0&0&&0;", 6},
      {"three parts", "A&0&0;", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HardwareRig rig;
    rig.storeText(c.stored);
    rig.start();
    EXPECT_EQ(rig.page->chosenControllers().size(), c.chosen);
  }
  // Not percent-encoded as the page writes it: "%GG" stays as it is.
  HardwareRig rig;
  // Written straight to the settings, as storeText() would percent-encode it first. It goes
  // between building the rig and start(), which reads it.
  dj::settings_manager::instance()->setValue(Settings_Midi, "midi-devices", "A%GG&0&0&&0;");
  dj::settings_manager::instance()->setValue(Settings_Midi, "midi-device-map-pairs", "x;%GG|;");
  rig.start();
  ASSERT_EQ(rig.page->chosenControllers().size(), 6);
  EXPECT_EQ(rig.page->chosenControllers().last().names, QStringList({"A%GG"}));
}

// A controller chosen and Ok'd is opened again by the next page on the
// same configuration.
TEST_F(HardwarePage, AChosenControllerOpensAtTheNextStart) {
  QTemporaryDir folders;
  // Held by pointer so that it can be destroyed in the middle of the test. The folder is declared
  // before it and outlasts both rigs.
  auto rig = std::make_unique<HardwareRig>(folders.path());
  rig->midi->addPort("Keys", 24, 0);
  rig->writeMapping("Keys");
  rig->start();
  chooseInMenus("Keys (MIDI)");
  rig->addButton()->click();
  ASSERT_EQ(tabTitles(*rig->page), QStringList({"Keys"}));
  EXPECT_TRUE(rig->page->apply_settings());
  rig->page->save_settings();
  rig.reset();  // the page, then the hub, go

  // The same folder with false as the second argument continues on the stored configuration. The
  // fake ports are not part of it, so "Keys" is plugged in again.
  HardwareRig next(folders.path(), false);
  next.midi->addPort("Keys", 24, 0);
  next.start();
  EXPECT_EQ(tabTitles(*next.page), QStringList({"Keys"}));
  EXPECT_EQ(dj::configuredControllers(), QList<console_id>({named("Keys")}));
  // Inputs open some time after start() returns, so the test waits for the running one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.hub->runningInputs().size() == 1; }, 10000));
}

// Receives the hub's actions on a thread of its own, as the engine does.
class EngineThreadReceiver : public QObject {
  Q_OBJECT
 public:
  struct Received {
    dj::UIActionEnum action;
    int channel;
    bool onOwnThread;
  };
  // Returns a copy made under the lock, so the test can go through it while the other thread keeps
  // appending.
  QList<Received> received() {
    QMutexLocker lock(&m_mutex);
    return m_received;
  }
 public slots:
  void receive(dj::UIActionEnum action, int channel, dj::control_value) {
    QMutexLocker lock(&m_mutex);
    // thread() is the thread the receiver was moved to. The comparison is true only if the slot
    // really runs there and not on the sender's thread.
    m_received.append({action, channel, QThread::currentThread() == thread()});
  }

 private:
  QMutex m_mutex;
  QList<Received> m_received;
};

// The whole way: a device appears, the menu chooses it, its editor takes
// the generic layout, Ok; its play note then reaches the engine's thread,
// and again after a restart without any step.
TEST_F(HardwarePage, TheWholeWayFromPluggingInToPlaying) {
  // A signal to another thread is queued, and its arguments are copied through Qt's metatype
  // system, so the types are registered before any connection is made.
  dj::register_core_metatypes();
  // Stopped however the test ends.
  struct EngineThread : QThread {
    // A QThread must not be destroyed while running: quit() ends its event loop and wait() blocks
    // until it has finished.
    ~EngineThread() override {
      quit();
      wait();
    }
  } engineThread;
  EngineThreadReceiver receiver;
  receiver.moveToThread(&engineThread);
  engineThread.start();
  auto connectHub = [&](dj::midi::MidiController* hub) {
    // The default connection type looks at the receiver's thread when the signal is sent, so the
    // call is queued to the engine thread.
    QObject::connect(hub, &dj::midi::MidiController::send_midi_action, &receiver,
                     &EngineThreadReceiver::receive);
  };
  // A MIDI note-on on the first channel for note 0x30 with velocity 0x7F, written status byte
  // first. swapByteOrder() gives the order in which the fake port is fed.
  const qint32 playNote = dj::MidiMessage::swapByteOrder(0x90307F);
  auto playPausesDeckOne = [&] {
    for (const auto& r : receiver.received())
      if (r.action == dj::UI_play_pause && r.channel == 1 && r.onOwnThread) return true;
    return false;
  };

  QTemporaryDir folders;
  {
    HardwareRig rig(folders.path());
    // Has to come before the click on the factory button, which takes its layout from there.
    rig.copyGenericToFactory();
    rig.start();
    // Connecting after start() loses nothing here, as no port exists yet.
    connectHub(rig.hub);
    rig.midi->addPort("Deck", 24, 0);
    rig.rescan();
    chooseInMenus("Deck (MIDI)");
    rig.addButton()->click();
    ASSERT_EQ(dj::controllerEditors().size(), 1);
    // Yes answers the box raised by the factory button. The answer is set back right after the
    // click so that no later box is confirmed by it.
    dj::test::setBoxAnswer(QMessageBox::Yes);
    dj::controllerEditors()[0]->findChild<QPushButton*>("_factoryMIDIMapPushButton")->click();
    dj::test::setBoxAnswer(0);
    EXPECT_TRUE(rig.page->apply_settings());
    rig.page->save_settings();
    // The note is pushed only once the input is running, so that there is an open port to receive
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.hub->runningInputs().size() == 1; }, 10000));
    rig.midi->pushInput(24, 0, playNote);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playPausesDeckOne(); }, 10000));
  }
  {
    HardwareRig rig(folders.path(), false);
    rig.midi->addPort("Deck", 24, 0);
    // This time the port is present from the beginning, so the connection is made through start()
    // and not after it.
    rig.start(connectHub);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.hub->runningInputs().size() == 1; }, 10000));
    // The receiver lives on from the first block and still holds its play action. Only entries
    // from this index on count, or the old one would pass the test.
    const int before = receiver.received().size();
    rig.midi->pushInput(24, 0, playNote);
    // The hub also reports each message's arrival (the MIDI signal light),
    // in no fixed order with the action: look for the action itself.
    const auto playPauseSince = [&] {
      const auto& all = receiver.received();
      for (int i = before; i < int(all.size()); ++i)
        if (all[i].action == dj::UI_play_pause) return i;
      return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return playPauseSince() >= 0; }, 10000));
    // The list only grows, so an index found in one copy is valid in a later one.
    EXPECT_EQ(receiver.received()[playPauseSince()].action, dj::UI_play_pause);
    EXPECT_EQ(receiver.received()[playPauseSince()].channel, 1);
  }
}

// The form as laid out, and the page's styles.
TEST_F(HardwarePage, FormTree) {
  HardwareRig rig;
  rig.start();
  settings_hardware_control& page = *rig.page;
  const std::vector<dj::test::FormRow> expected = {
      {"frame", "QFrame", "horizontalLayout", ""},
      {"label_4", "QLabel", "verticalLayout_3", "MIDI Controller"},
      {"_buttonAddMidi", "QPushButton", "horizontalLayout_9", ""},
      {"label_5", "QLabel", "horizontalLayout_9", "add a midi controller up to 4 different ones"},
      {"_midiTabWidget", "QTabWidget", "_midiComboElements", ""},
      {"keyboardFrame", "QFrame", "horizontalLayout", ""},
      {"widget_2", "QWidget", "verticalLayout_4", ""},
      {"_keyboard_table_widget", "QTableWidget", "verticalLayout_2", ""},
      {"_addKeyboardMapPushButton", "QPushButton", "horizontalLayout_2", ""},
      {"_delKeyboardMapPushButton", "QPushButton", "horizontalLayout_2", ""},
      {"_factoryKeyboardMapPushButton", "QPushButton", "horizontalLayout_3", "Factory\nsettings"},
      {"_ImportKeyboardMapPushButton", "QPushButton", "horizontalLayout_3", "Import"},
      {"_ExportKeyboardMapPushButton", "QPushButton", "horizontalLayout_3", "Export"},
      {"_learnKeyboardMapPushButton", "QPushButton", "horizontalLayout_3", "Keyboard\nLearn"},
  };
  std::vector<dj::test::FormRow> rows;
  // Keeps only the rows whose names are expected, in the order of the form. Other widgets may come
  // and go, but a listed one that is missing, moved or doubled fails the comparison.
  for (const dj::test::FormRow& row : dj::test::formTree(&page))
    for (const dj::test::FormRow& want : expected)
      if (row.name == want.name) rows.push_back(row);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(page.category(), Settings_Keyboard);
  EXPECT_EQ(page.windowTitle(), "Form");
  EXPECT_EQ(page.size(), QSize(797, 526));
  QTabWidget* tabs = page.controllerTabs();
  EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
  EXPECT_EQ(tabs->tabShape(), QTabWidget::Triangular);
  EXPECT_TRUE(tabs->tabsClosable());
  EXPECT_FALSE(tabs->documentMode());
  // No device is present, so there is no tab to be current.
  EXPECT_EQ(tabs->currentIndex(), -1);
  EXPECT_GE(page.findChild<QWidget*>("frame")->minimumWidth(), 290);
  auto* table = page.findChild<QWidget*>("_keyboard_table_widget");
  // The highlight is checked for the inactive state, which is what a selected row shows when the
  // window has lost the focus.
  EXPECT_EQ(table->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(49, 106, 197));
  EXPECT_EQ(table->palette().color(QPalette::Active, QPalette::HighlightedText), Qt::white);
  const struct {
    const char* button;
    const char* image;
  } styles[] = {
      {"_buttonAddMidi", "add_normal_settings.png"},
      {"_addKeyboardMapPushButton", "add_normal_settings.png"},
      {"_delKeyboardMapPushButton", "remove_normal_settings.png"},
      {"_factoryKeyboardMapPushButton", "btn_cancel_nornal_settings.png"},
      {"_ImportKeyboardMapPushButton", "btn_cancel_nornal_settings.png"},
      {"_ExportKeyboardMapPushButton", "btn_cancel_nornal_settings.png"},
      {"_learnKeyboardMapPushButton", "btn_ok_nornal_settings.png"},
  };
  for (const auto& s : styles)
    EXPECT_TRUE(page.findChild<QPushButton*>(s.button)->styleSheet().contains(s.image)) << s.button;
  EXPECT_TRUE(tabs->styleSheet().contains("#499eb5"));
}

}  // namespace

#include "settingshardwarecontrol_test.moc"
