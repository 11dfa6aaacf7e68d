// The recording page: its keys normalised at start, the path checked on
// Apply, the encoder stored only by an accepted save, the published
// options and the announcement (offscreen; every box answered in the test).
#include "settings/settingsrecordui.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "audio/engine/bassrecordthread.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingswindow.h"
#include "tests/support/testenv.h"

namespace {

using dj::audio::settings_record_ui;

// Checks the recording page from stored text to published options. Building a page replaces
// unusable stored values by defaults; apply_settings() then checks the typed path, and
// save_settings() stores, publishes and announces what was accepted. The tests plant values
// directly in the settings store, build a page over them and compare the store, the fields and the
// answered message boxes. The fixture empties these keys before each test, because the store is
// one object for the whole process.
const char* const kKeys[] = {"record-format",    "record-bitrate",   "record-encoder",
                             "record-file-size", "record-directory", "record-filename"};

QString stored(const char* key) { return dj::settings_manager::instance()->value(0, key); }
// Writes past the page, so that a test can plant a value the page itself would refuse.
void store(const char* key, const QString& value) {
  dj::settings_manager::instance()->setValue(0, key, value);
}

class RecordPage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // "lame" is a program on PATH here.
    bin = tmp.path() + "/bin";
    QDir().mkpath(bin);
    ASSERT_TRUE(dj::test::writeFile(bin + "/lame", "#!/bin/sh\nexit 0\n"));
    // The execute bit is what makes the script count as a program; without it the page would not
    // accept "lame".
    QFile(bin + "/lame").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    savedPath = qgetenv("PATH");
    // PATH holds this folder alone, so an encoder installed on the machine cannot change the
    // result.
    qputenv("PATH", bin.toLocal8Bit());
    // Empty values make the next page start from its defaults, whatever an earlier test has
    // stored.
    for (const char* key : kKeys) store(key, "");
    dj::test::clearAnsweredBoxes();
  }
  // The environment belongs to the whole process, so the old PATH is put back for the tests that
  // follow.
  void TearDown() override { qputenv("PATH", savedPath); }
  QLineEdit* field(settings_record_ui& page, const char* name) {
    return page.findChild<QLineEdit*>(name);
  }

  QTemporaryDir tmp;
  QString bin;
  QByteArray savedPath;
};

TEST_F(RecordPage, KeysAreNormalisedAtStartAndWrittenBack) {
  const QString mix = dj::common::records_folder() + "/Mix";
  // With the slash put before it in the table, this gives an absolute path of 4098 characters,
  // which is refused for its length alone.
  const QString big(4096 + 1, QChar('x'));
  struct Case {
    const char* key;
    QString value;
    QString after;
  };
  // A refused value becomes the key's default and not the nearest allowed one: the file sizes -5
  // and 1e30 both end as 4194303. The 320, 665600, /music/sets and friday.wav rows show that a
  // usable value is left as it is.
  const Case cases[] = {
      {"record-format", "", "0"},
      {"record-format", "abc", "0"},
      {"record-format", "1", "0"},  // the hidden format is WAV only
      {"record-format", "7", "0"},
      {"record-bitrate", "nan", "128"},
      {"record-bitrate", "-5", "128"},
      {"record-bitrate", "320", "320"},
      {"record-file-size", "1e30", "4194303"},
      {"record-file-size", "-5", "4194303"},
      {"record-file-size", "abc", "4194303"},
      {"record-file-size", "665600", "665600"},
      {"record-directory", "", mix},
      {"record-directory", "relative/sets", mix},
      {"record-directory", QString("/tmp/a") + QChar(0) + "b", mix},
      {"record-directory", "/" + big, mix},
      {"record-directory", "/music/sets", "/music/sets"},
      {"record-filename", "/etc/passwd", "rec.wav"},
      {"record-filename", "../up.wav", "rec.wav"},
      {"record-filename", "a/b.wav", "rec.wav"},
      {"record-filename", "friday.wav", "friday.wav"},
      {"record-encoder", "", "lame"},
      {"record-encoder", "lame; rm -rf ~", "lame"},
      {"record-encoder", "$(id)", "lame"},
      {"record-encoder", "/tmp", "lame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.left(40).toStdString());
    // All six keys are emptied before one is planted, so a row does not depend on what the page
    // wrote back for the row before.
    for (const char* key : kKeys) store(key, "");
    store(c.key, c.value);
    // The spy is in place before the page is built, since the values are corrected in the
    // constructor. That correction must not be announced as a change.
    QSignalSpy announced(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
    settings_record_ui page;
    EXPECT_EQ(stored(c.key), c.after);
    // The page writes back the defaults of the other five keys as well, not just the planted one.
    for (const char* key : kKeys) EXPECT_FALSE(stored(key).isEmpty()) << key;
    EXPECT_EQ(announced.count(), 0);
  }
}

TEST_F(RecordPage, AnAcceptedSaveWritesPublishesAndAnnouncesOnce) {
  settings_record_ui page;
  const QString sets = tmp.path() + "/sets";
  // The name is typed without an extension; apply_settings() adds .wav and shows the full name in
  // the field.
  field(page, "lineEdit")->setText(sets + "/friday");
  page.findChild<QComboBox*>("comboFileSize")->setCurrentIndex(0);
  QSignalSpy announced(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  ASSERT_TRUE(page.apply_settings());
  EXPECT_EQ(field(page, "lineEdit")->text(), sets + "/friday.wav");
  EXPECT_TRUE(stored("record-filename") != "friday.wav");  // not before the save
  page.save_settings();
  ASSERT_EQ(announced.count(), 1);
  // The first index picks the signal, the second its argument: the category that has changed.
  EXPECT_EQ(announced[0][0].value<SettingsCategory_enum>(), Settings_Record);
  EXPECT_EQ(stored("record-filename"), "friday.wav");
  EXPECT_EQ(stored("record-directory"), sets);
  EXPECT_EQ(stored("record-file-size"), "665600");
  const auto published = dj::app_settings::published()->record_options;
  EXPECT_EQ(published.directory, sets);
  EXPECT_EQ(published.filename, "friday.wav");
  EXPECT_EQ(published.file_size, 665600.0);
  EXPECT_FALSE(QDir(sets).exists());  // a chosen folder is not made
  // What the recorder takes from the published options.
  const auto options = dj::audio::BassRecordThread::readOptions();
  // The published size is in units of 1024 bytes and the recorder counts bytes, so 665600 becomes
  // 681574400.
  EXPECT_EQ(options.splitBytes, 665600.0 * 1024.0);
  EXPECT_EQ(options.directory, sets);
  EXPECT_EQ(options.fileName, "friday.wav");
  EXPECT_EQ(options.encoder, "lame");

  // A save without an accepted apply (Cancel) reloads the stored values.
  field(page, "lineEdit")->setText(tmp.path() + "/other.wav");
  // Cancel drops the typed path, so the save after it has nothing to store. The count stays at the
  // 1 of the first save and the field shows the stored path again.
  page.cancel_settings();
  page.save_settings();
  EXPECT_EQ(field(page, "lineEdit")->text(), sets + "/friday.wav");
  EXPECT_EQ(announced.count(), 1);
}

TEST_F(RecordPage, PathChecks) {
  const QString t = tmp.path();
  struct Case {
    QString text;
    bool valid;
    QString after;  // the field afterwards when valid
  };
  const Case cases[] = {
      {t + "/rec", true, t + "/rec.wav"},
      {t + "/rec.wav", true, t + "/rec.wav"},
      {t + "/missing/folder/rec.wav", true, t + "/missing/folder/rec.wav"},
      {t + "/REC.WAV", false, ""},
      {t + "/x.mp3", false, ""},  // WAV is in force
      {t + "/a..b.wav", false, ""},
      {t + "/fo?o/rec.wav", false, ""},
      {t + "/a|b.wav", false, ""},
      {t + "/back\\slash.wav", false, ""},
      {t + "/", false, ""},
      {"", false, ""},
      {"rec.wav", false, ""},  // relative: no folder of its own
      {"sets/rec.wav", false, ""},
  };
  settings_record_ui page;
  // The path the page starts with. A refused text is replaced by it, so the rows with false
  // compare the field with this value.
  const QString inForce = field(page, "lineEdit")->text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Boxes of earlier rows are dropped, so the size of 1 below counts the box of this row.
    dj::test::clearAnsweredBoxes();
    field(page, "lineEdit")->setText(c.text);
    EXPECT_EQ(page.apply_settings(), c.valid);
    if (c.valid) {
      EXPECT_EQ(field(page, "lineEdit")->text(), c.after);
      EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
      // Cancel takes back the accepted path. Without it the next refused row could return to this
      // row's path instead of the one read before the loop.
      page.cancel_settings();
    } else {
      ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
      EXPECT_TRUE(dj::test::answeredBoxes()[0].contains("Not a valid path or file."));
      EXPECT_EQ(field(page, "lineEdit")->text(), inForce);
    }
  }
  // The row with missing folders was accepted, yet checking a path must not create them.
  EXPECT_FALSE(QDir(t + "/missing").exists());
}

TEST_F(RecordPage, EncoderIsStoredOnlyByAnAcceptedSaveAndOnlyWhenItRuns) {
  const QString script = tmp.path() + "/encoder.sh";
  ASSERT_TRUE(dj::test::writeFile(script, "#!/bin/sh\nexit 0\n"));
  QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString text = tmp.path() + "/notes.txt";
  ASSERT_TRUE(dj::test::writeFile(text, "no program\n"));
  // Read and write for the owner but no execute bit, which is what has the file refused as an
  // encoder.
  QFile(text).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

  struct Case {
    QString typed;
    QString after;
  };
  const Case cases[] = {
      {script, script},     {text, "lame"},  // no execute bit: refused, also as root
      {"lame", "lame"},     {"lame; rm -rf ~", "lame"},
      {tmp.path(), "lame"},  // a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // The first row stores the script's path, so the encoder is set back to "lame" before each
    // page is built.
    store("record-encoder", "lame");
    settings_record_ui page;
    field(page, "lineEditEnc")->setText(c.typed);
    EXPECT_EQ(stored("record-encoder"), "lame");  // typing stores nothing
    // Cancel keeps the encoder in force.
    page.cancel_settings();
    page.save_settings();
    EXPECT_EQ(stored("record-encoder"), "lame");
    field(page, "lineEditEnc")->setText(c.typed);
    // A bad encoder does not make apply_settings() fail, unlike a bad path. With notes.txt typed
    // the call still returns true, and the save leaves "lame" in the store.
    ASSERT_TRUE(page.apply_settings());
    page.save_settings();
    EXPECT_EQ(stored("record-encoder"), c.after);
    // The page's own values must agree with the store, also when the typed text was refused.
    EXPECT_EQ(page.values().encoder, c.after);
  }
}

TEST_F(RecordPage, BrowseDialogsFillTheFieldsAndStoreNothing) {
  const QString script = tmp.path() + "/enc";
  ASSERT_TRUE(dj::test::writeFile(script, "#!/bin/sh\nexit 0\n"));
  QFile(script).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  const QString plain = tmp.path() + "/plain";
  ASSERT_TRUE(dj::test::writeFile(plain, "text\n"));
  struct Asked {
    dj::MessageBoxProvider::FileMode mode;
    QString title;
    QString filter;
  };
  QList<Asked> asked;
  QString answer;
  // The answerer takes the place of the file dialogs: it notes what was asked and returns the
  // current answer. It refers to local variables of this test, so it must not be called after the
  // test has ended.
  dj::MessageBoxProvider::setFileNameAnswerer([&](dj::MessageBoxProvider::FileMode mode,
                                                  const QString& title, const QString&,
                                                  const QString& filter) {
    asked.append({mode, title, filter});
    return answer;
  });
  settings_record_ui page;
  answer = tmp.path() + "/chosen.wav";
  // The slot is found by its name at run time, so it need not be public. A wrong name would only
  // print a warning, and the field check below would then fail.
  QMetaObject::invokeMethod(&page, "clickedBrowseButton");
  EXPECT_EQ(field(page, "lineEdit")->text(), answer);
  answer = plain;  // cannot run: the field keeps its text
  QMetaObject::invokeMethod(&page, "clickedBrowseButtonEnc");
  EXPECT_EQ(field(page, "lineEditEnc")->text(), "lame");
  answer = script;
  QMetaObject::invokeMethod(&page, "clickedBrowseButtonEnc");
  EXPECT_EQ(field(page, "lineEditEnc")->text(), script);
  // Three calls, three questions: the refused encoder was asked for as well, and the page turned
  // the answer down afterwards.
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[0].mode, dj::MessageBoxProvider::SaveFile);
  EXPECT_EQ(asked[0].title, "Record File...");
  EXPECT_EQ(asked[0].filter, "Streamable files (*.wav)");
  EXPECT_EQ(asked[1].mode, dj::MessageBoxProvider::OpenFile);
  EXPECT_EQ(asked[1].title, "Recorder");
  EXPECT_EQ(asked[1].filter, "Recorder (*)");
  EXPECT_EQ(stored("record-encoder"), "lame");
  EXPECT_NE(stored("record-filename"), "chosen.wav");
  // Puts the usual answerer back before the variables captured above go away.
  dj::test::installBoxAnswerer();
}

TEST_F(RecordPage, InTheGeneralTabAnInvalidPathVetoesOkAndTheWindowStaysOpen) {
  dj::installSettingsWindow();
  // From here on this variable hides the store() helper of the same name.
  auto* store = dj::settings_manager::instance();
  auto* group = new dj::settings_panel_group();
  group->add_panel(new dj::settings_panel(Settings_General));
  auto* page = new settings_record_ui();
  group->add_panel(page);
  store->addPanel(Settings_General, group);
  store->show_window(true);
  auto* window = store->window();
  ASSERT_TRUE(window->isVisible());
  page->findChild<QLineEdit*>("lineEdit")->setText("relative.wav");
  // The page in the group refuses the relative path, and the refusal reaches the window through
  // the group: it stays open after one message box.
  window->apply_settings();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(dj::test::answeredBoxes().size(), 1);
  // The fixture emptied the key and the page wrote its default back when it was built, so rec.wav
  // is still there after the refused Ok.
  EXPECT_EQ(stored("record-filename"), "rec.wav");
  // A valid path then closes it and is stored.
  page->findChild<QLineEdit*>("lineEdit")->setText(tmp.path() + "/late.wav");
  window->apply_settings();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(stored("record-filename"), "late.wav");
  // The store outlives the test, so the group is taken out again and later tests do not meet it.
  store->removePanel(Settings_General);
}

}  // namespace
