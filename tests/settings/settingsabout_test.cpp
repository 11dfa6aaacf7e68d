// The about page over an update checker whose answers the test gives: the
// states of the update controls, the boxes, the progress and the form.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include "app/settingsmanager.h"
#include "app/updatechecker.h"
#include "settings/settingsabout.h"
#include "tests/support/formtree.h"
#include "tests/support/testenv.h"

namespace {

// The checker without an update address; the page's calls answer as the
// test says, and the test emits its signals.
class TestChecker : public dj::common::updateChecker {
  Q_OBJECT
 public:
  // Handed straight to check_finished. The steps of a test share one checker, so a step that sets
  // this false must set it back before it ends.
  bool nextCheckOk = true;
  bool downloadStarts = true;
  QStringList calls;

 public slots:
  // Answers inside the call, since no event loop runs between a step and its checks. It does not
  // report a version itself: a test that wants an offer emits new_version_found first.
  void get_new_version() {
    calls << "check";
    emit check_finished(nextCheckOk);
  }
  void cancel_commands() { calls << "cancel"; }

 public:
  Q_INVOKABLE bool download_setup() {
    calls << "download";
    return downloadStarts;
  }
};

// What the user could do at one moment: `check` means shown and enabled, while `update` is only
// shown, with its enabled state kept apart. That tells an offer from a running download, where the
// button stays in view but is off.
struct Controls {
  bool check, update, updateEnabled, progress;
  bool operator==(const Controls&) const = default;
};
// Lets gtest print the four states by name when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Controls& c) {
  return out << "check " << c.check << " update " << c.update << " enabled " << c.updateEnabled
             << " progress " << c.progress;
}

// Reads isHidden() and not isVisible(): the page is never shown in these tests, so isVisible()
// would be false for every control.
Controls controlsOf(dj::settings_about& page) {
  auto* check = page.findChild<QPushButton*>("check_update_button");
  auto* update = page.findChild<QPushButton*>("updateButton");
  auto* progress = page.findChild<QProgressBar*>("progress_download");
  return {!check->isHidden() && check->isEnabled(), !update->isHidden(), update->isEnabled(),
          !progress->isHidden()};
}

// The update button is hidden here but still enabled, so leaving a download must also undo the
// disabling, not just hide the button.
const Controls kIdle{true, false, true, false};
const Controls kOffered{false, true, true, false};
const Controls kDownloading{false, true, false, true};

}  // namespace

// The steps run in table order on one page and one checker, each starting from the state the step
// before it left. Moving or removing one changes what the later ones see.
TEST(AboutPage, UpdateStates) {
  dj::settings_manager::instance()->setValue(Settings_General, "update-url",
                                             "https://updates.example/orvato/");
  // Declared before the page, so the page, which holds a pointer to it, is destroyed first.
  TestChecker checker;
  dj::settings_about page(&checker);
  QSignalSpy okEnabled(&page, &dj::settings_about::set_apply_button_enable);
  auto* bar = page.findChild<QProgressBar*>("progress_download");
  // The last state announced for the Ok button, true while none was. It carries over between
  // steps: "back by download" expects false because a finished download does not turn Ok on again.
  auto lastOk = [&] { return okEnabled.isEmpty() ? true : okEnabled.last().at(0).toBool(); };
  // Reading the boxes also empties the list, so each step is compared with its own boxes only.
  // Call it once per step.
  auto boxes = [] {
    QStringList b = dj::test::answeredBoxes();
    dj::test::clearAnsweredBoxes();
    return b;
  };
  dj::test::clearAnsweredBoxes();

  struct Step {
    const char* name;
    std::function<void()> act;
    Controls controls;
    bool ok;
    QStringList boxes;
  };
  const std::vector<Step> steps = {
      {"idle", [] {}, kIdle, true, {}},
      {"nothing newer", [&] { page.check_update(); }, kIdle, true, {"No new updates available."}},
      {"check failed",
       [&] {
         checker.nextCheckOk = false;
         page.check_update();
         checker.nextCheckOk = true;
       },
       kIdle,
       true,
       {"The update server could not be reached."}},
      {"no update server set",
       [&] {
         // Blanks alone count as no address. The real one is put back at once, as later steps
         // check for updates again.
         dj::settings_manager::instance()->setValue(Settings_General, "update-url", "  ");
         page.check_update();
         dj::settings_manager::instance()->setValue(Settings_General, "update-url",
                                                    "https://updates.example/orvato/");
       },
       kIdle,
       true,
       {"No update server is set: updates cannot be checked."}},
      {"offered",
       [&] {
         emit checker.new_version_found("2.1.0");
         page.check_update();
       },
       kOffered,
       true,
       {}},
      {"no keeps the offer",
       [&] {
         dj::test::setBoxAnswerText("No");
         page.get_update();
       },
       kOffered,
       true,
       {"Are you sure you want to update to version 2.1.0 ?"}},
      {"download does not start",
       [&] {
         // This answer stays in force for all the following steps, which is why they call
         // get_update() without setting it.
         dj::test::setBoxAnswerText("Yes");
         checker.downloadStarts = false;
         page.get_update();
         checker.downloadStarts = true;
       },
       kOffered,
       true,
       {"Are you sure you want to update to version 2.1.0 ?"}},
      {"downloading",
       [&] { page.get_update(); },
       kDownloading,
       false,
       {"Are you sure you want to update to version 2.1.0 ?"}},
      {"back by download", [&] { emit checker.setup_downloaded("/tmp/x"); }, kIdle, false, {}},
      {"downloading again",
       [&] {
         // No new version is announced here: the page still knows 2.1.0 from the "offered" step,
         // so the check alone brings the offer back.
         page.check_update();
         page.get_update();
       },
       kDownloading,
       false,
       {"Are you sure you want to update to version 2.1.0 ?"}},
      {"error",
       [&] { emit checker.send_error("Connection to host timeout!"); },
       kIdle,
       true,
       {"Connection to host timeout!"}},
      {"error without text",
       [&] {
         page.check_update();
         page.get_update();
         // An empty error ends the download like any other but opens no box: the only one listed
         // is the question before the download.
         emit checker.send_error(QString());
       },
       kIdle,
       true,
       {"Are you sure you want to update to version 2.1.0 ?"}},
      {"cancel",
       [&] {
         page.check_update();
         page.get_update();
         page.cancel_settings();
         emit checker.transfer_progress(1, 3);  // after Cancel: ignored
       },
       kIdle,
       true,
       {"Are you sure you want to update to version 2.1.0 ?"}},
      {"ok",
       [&] {
         // Ok with an offer pending is accepted and withdraws the offer without asking anything.
         page.check_update();
         EXPECT_TRUE(page.apply_settings());
       },
       kIdle,
       true,
       {}},
  };
  // Joined before the loop runs, as the steps drive the page by emitting these signals.
  QObject::connect(&checker, &dj::common::updateChecker::setup_downloaded, &page,
                   &dj::settings_about::hide_update_button);
  QObject::connect(&checker, &dj::common::updateChecker::send_error, &page,
                   &dj::settings_about::error_received);
  QObject::connect(&checker, &dj::common::updateChecker::new_version_found, &page,
                   &dj::settings_about::show_update_button);
  QObject::connect(&checker, &dj::common::updateChecker::transfer_progress, &page,
                   &dj::settings_about::update_progress_bar);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(controlsOf(page), step.controls);
    EXPECT_EQ(lastOk(), step.ok);
    EXPECT_EQ(boxes(), step.boxes);
  }
  // Progress of 1 of 3 would have left 33 here, had the page taken the signal sent after Cancel.
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(page.findChild<QLabel*>("labelVersion")->text(), "Version: 2.1.0");
  EXPECT_TRUE(checker.calls.contains("cancel"));
  // The answer outlives this test, so it is cleared for the next ones.
  dj::test::setBoxAnswerText(QString());
}

TEST(AboutPage, Progress) {
  TestChecker checker;
  dj::settings_about page(&checker);
  emit checker.new_version_found("3.0");
  page.check_update();
  dj::test::setBoxAnswerText("Yes");
  page.get_update();
  dj::test::setBoxAnswerText(QString());
  auto* bar = page.findChild<QProgressBar*>("progress_download");
  // Progress that arrives with no download running is ignored, so the cases below mean something
  // only once the download has begun.
  ASSERT_FALSE(bar->isHidden());
  struct Case {
    qint64 done, total;
    int value;
    bool busy;
  };
  // Percentages are cut, not rounded: 1 of 3 gives 33. A total of 0 or less is unknown and gives
  // the busy bar; 9 of 3 is held at 100 and -4 at 0. In the last case 100 * 2^62 does not fit in a
  // qint64, and as doubles both numbers are equal, which would give 100 for an unfinished
  // download.
  for (const Case& c : std::vector<Case>{{1, 3, 33, false},
                                         {0, 0, 0, true},
                                         {5, -1, 0, true},
                                         {3, 3, 100, false},
                                         {9, 3, 100, false},
                                         {-4, 3, 0, false},
                                         {(1LL << 62), (1LL << 62) + 1, 99, false}}) {
    page.update_progress_bar(c.done, c.total);
    // A maximum of 0 is Qt's busy indicator. The 3 of 3 case after two busy ones also checks that
    // a normal range comes back.
    EXPECT_EQ(bar->maximum() == 0, c.busy) << c.done << "/" << c.total;
    if (!c.busy) {
      EXPECT_EQ(bar->value(), c.value) << c.done << "/" << c.total;
    }
  }
}

TEST(AboutPage, WithoutCheckerNothingHappens) {
  dj::settings_about page(nullptr);
  dj::test::clearAnsweredBoxes();
  page.check_update();
  page.get_update();
  // Without a checker even the message that no update can be checked stays away.
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  EXPECT_EQ(controlsOf(page), kIdle);
}

TEST(AboutPage, VersionTextIsPlain) {
  dj::settings_about page(nullptr);
  auto* label = page.findChild<QLabel*>("labelVersion");
  EXPECT_EQ(label->text(), "Version: " ORVATO_TEST_VERSION);
  // Text that looks like markup, and a very long one. Showing and then hiding the offer leaves the
  // version in the label.
  for (const QString& version : {QString("<b>9</b><img src=x>"), QString(10000, QChar('9'))}) {
    page.show_update_button(version);
    page.hide_update_button();
    EXPECT_EQ(label->text(), "Version: " + version);
    // text() returns the same string in either format, so only this shows that the markup is not
    // rendered.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

TEST(AboutPage, Form) {
  dj::settings_about page(nullptr);
  // Each row is object name, class, parent and text, where a widget in a layout has that layout as
  // parent. The two long texts are read from the page itself, so their rows check only the place
  // in the tree.
  const std::vector<dj::test::FormRow> rows = {
      {"settings_about", "dj::settings_about", "", ""},
      {"verticalLayout", "QVBoxLayout", "settings_about", ""},
      {"horizontalLayout", "QHBoxLayout", "verticalLayout", ""},
      {"horizontalLayout_4", "QHBoxLayout", "verticalLayout", ""},
      {"verticalLayout_2", "QVBoxLayout", "verticalLayout", ""},
      {"labelImage", "QLabel", "horizontalLayout", ""},
      {"labelVersion", "QLabel", "horizontalLayout_4", "Version: " ORVATO_TEST_VERSION},
      {"logo_widget", "QWidget", "verticalLayout", ""},
      {"verticalLayout_5", "QVBoxLayout", "logo_widget", ""},
      {"horizontalLayout_3", "QHBoxLayout", "verticalLayout_5", ""},
      {"horizontalLayout_2", "QHBoxLayout", "verticalLayout_5", ""},
      {"check_update_button", "QPushButton", "horizontalLayout_3", "CHECK\nFOR\nUPDATE"},
      {"updateButton", "QPushButton", "horizontalLayout_3", "New version available"},
      {"progress_download", "QProgressBar", "horizontalLayout_2", ""},
      {"labelLegalNotice", "QLabel", "verticalLayout_2",
       page.findChild<QLabel*>("labelLegalNotice")->text()},
      {"labelAbout", "QLabel", "verticalLayout_2", "About Orvato"},
      {"labelThirdParty", "QLabel", "verticalLayout_2",
       page.findChild<QLabel*>("labelThirdParty")->text()},
  };
  EXPECT_EQ(dj::test::formTree(&page), rows);
  EXPECT_EQ(page.size(), QSize(517, 445));
  // The folder in the link depends on where the program lies, so only its start and its end are
  // compared.
  const QString link = page.findChild<QLabel*>("labelThirdParty")->text();
  EXPECT_TRUE(link.startsWith("<a href=\"file:///")) << link.toStdString();
  EXPECT_TRUE(link.endsWith("/Licenses/ThirdPartiesSoftware.html\">Third Parties Softwares</a>"))
      << link.toStdString();
  EXPECT_FALSE(page.findChild<QLabel*>("labelImage")->pixmap().isNull());
}

#include "settingsabout_test.moc"
