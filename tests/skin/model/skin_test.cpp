// The skin document on real files: reading, writing, failures, the skin
// settings, reference resolution and the search for the screen's skin.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/settingsmanager.h"
#include "skin/model/elementfactory.h"
#include "skin/model/group.h"
#include "skin/model/panel.h"
#include "skin/model/propertyentry.h"
#include "skin/model/skin.h"
#include "tests/skin/model/dudozefixture.h"
#include "tests/support/hostilexml.h"
#include "tests/support/testenv.h"

namespace {

using namespace dj::model;

// A file that cannot be opened reads as empty, so callers first assert that the save succeeded.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tree as indented tags, with the id of panels and groups.
void dump(const skin_node* node, int depth, QStringList& out) {
  // The walk starts at the children, so the root itself is not listed and its children have no
  // indent. Both casts give null for a node without a record, which is then marked as such.
  for (const auto& child : node->children) {
    QString line = QString(depth, u' ') + tag_of_kind(child->kind);
    if (const auto* p = dynamic_cast<const panel*>(child->record)) line += " " + p->id;
    if (const auto* g = dynamic_cast<const group*>(child->record)) line += " " + g->id;
    if (!child->record) line += " (no record)";
    out << line;
    dump(child.get(), depth + 1, out);
  }
}
QStringList tree(const skin& document) {
  QStringList out;
  dump(document.root(), 0, out);
  return out;
}

// The test framework builds a new fixture object for each test, so every test gets its own folder
// and names such as saved.xml can be reused without clashes.
class SkinFiles : public ::testing::Test {
 protected:
  QString folder() const { return m_dir.path(); }
  QString path(const QString& name) const { return m_dir.filePath(name); }
  QTemporaryDir m_dir{dj::test::homeDir() + "/skins-XXXXXX"};
};

const QStringList kFixtureTree = {
    "group decks", " panel deck1", "  button", "  skin (no record)", "   logo", " panel deck2",
    "  textzone",  "logo",         "slider",   "slider2d",           "browser", "rhythm",
    "songpos",     "scratch",      "visual",   "dropzone",           "grabzone"};

// Loads the fixture, checks the header and the tree, then saves, loads and saves again. Comparing
// the two saved files catches a value that changes on each trip.
TEST_F(SkinFiles, FixtureRoundTrip) {
  const QString file = dj::test::write_dudoze_fixture(folder());
  ASSERT_FALSE(file.isEmpty());
  skin document;
  // The spy is connected before the load, so it counts the single signal a full load sends.
  QSignalSpy changed(&document, &skin::changed);
  ASSERT_TRUE(document.load_file(file));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(document.title, "Fixture");
  EXPECT_EQ(document.author, "Tests");
  EXPECT_EQ(document.version, 3);
  EXPECT_EQ(document.design_width, 1024);
  EXPECT_EQ(document.design_height, 768);
  EXPECT_FALSE(document.resizable);
  EXPECT_EQ(document.preview_rect, QRect(0, 0, 160, 120));
  EXPECT_EQ(document.deck1_default_color, QColor("#ff8000"));
  EXPECT_EQ(document.deck2_default_color, QColor("#0080ff"));
  // The texture path is resolved against the folder of the skin file, not the current directory.
  EXPECT_EQ(document.texture_path, path("texture.png"));
  ASSERT_NE(document.image(), nullptr);
  EXPECT_EQ(document.image()->size(), QSize(dj::test::kTextureWidth, dj::test::kTextureHeight));
  EXPECT_EQ(tree(document), kFixtureTree);

  ASSERT_TRUE(document.save_file(path("saved.xml")));
  const QByteArray text = readAll(path("saved.xml"));
  EXPECT_TRUE(
      text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE DudoZE>\n<skin"));
  // The older spelling may be read, but only the current names are written.
  EXPECT_FALSE(text.contains("pannel"));
  EXPECT_FALSE(text.contains("unknown") || text.contains("lost"));
  // The nested skin element has no record, so it is written as a bare tag. The root carries
  // attributes and cannot satisfy this check.
  EXPECT_TRUE(text.contains("<skin/>") || text.contains("<skin>")) << text.constData();

  // Written, read and written again: the same file.
  skin again;
  ASSERT_TRUE(again.load_file(path("saved.xml")));
  EXPECT_EQ(tree(again), kFixtureTree);
  ASSERT_TRUE(again.save_file(path("again.xml")));
  EXPECT_EQ(readAll(path("again.xml")), text);
}

TEST_F(SkinFiles, EveryRecordKindRoundTrips) {
  ASSERT_FALSE(dj::test::write_dudoze_texture(folder()).isEmpty());
  const QString file =
      dj::test::write_dudoze(folder(), "records.xml", dj::test::fixture_records_body());
  skin document;
  ASSERT_TRUE(document.load_file(file));
  EXPECT_EQ(tree(document).size(), 17);
  ASSERT_TRUE(document.save_file(path("saved.xml")));
  skin again;
  ASSERT_TRUE(again.load_file(path("saved.xml")));
  ASSERT_TRUE(again.save_file(path("again.xml")));
  // Both files are compared as bytes, so a changed order of attributes or elements fails as well.
  EXPECT_EQ(readAll(path("again.xml")), readAll(path("saved.xml")));
  // Every record lists the same properties after the trip.
  for (size_t i = 0; i < document.root()->children.size(); ++i) {
    // The index i is used on both trees, so they must have equally many children at the top level.
    // Each of those nodes must also have a record, as it is used without a check.
    QStringList before;
    QStringList after;
    // QVariant turns points and sizes into empty text, so for those this loop compares only the
    // names; their values are covered by the file comparison above.
    for (const property_entry& e : document.root()->children[i]->record->property_list())
      before << e.name + "=" + e.value.toString();
    for (const property_entry& e : again.root()->children[i]->record->property_list())
      after << e.name + "=" + e.value.toString();
    EXPECT_EQ(before.join(' ').toStdString(), after.join(' ').toStdString()) << i;
  }
}

// The last argument asks for the header alone: title and texture path are filled in, but no
// children are built, no image is kept and no signal is sent.
TEST_F(SkinFiles, HeaderOnlyReadsTheRootAndNotTheImage) {
  const QString file = dj::test::write_dudoze_fixture(folder());
  skin document;
  QSignalSpy changed(&document, &skin::changed);
  ASSERT_TRUE(document.load_file(file, false, nullptr, nullptr, nullptr, true));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(document.root()->children.empty());
  EXPECT_EQ(document.title, "Fixture");
  EXPECT_EQ(document.texture_path, path("texture.png"));
  EXPECT_EQ(document.image(), nullptr);
  // The preview comes from the texture although image() is null. The expected picture is the
  // preview rectangle of 160 by 120 at the origin, converted to the same format because image
  // equality also depends on the format.
  const QImage preview = document.preview_image();
  EXPECT_EQ(preview,
            dj::test::dudoze_texture().convertToFormat(preview.format()).copy(0, 0, 160, 120));

  // Without its texture a header-only read reports false.
  const QString bare = dj::test::write_dudoze(path("bare"), "s.xml", "");
  EXPECT_FALSE(document.load_file(bare, false, nullptr, nullptr, nullptr, true));
}

TEST_F(SkinFiles, NonAsciiTextsAreWrittenAsUtf8) {
  const QString title = QString::fromUtf8("Noční směna – 夜");
  const QString author = QString::fromUtf8("Zoë Ångström");
  // Passing both texts to one arg call replaces the two markers in a single pass, so a percent
  // sign in the title could not be taken for a marker.
  const QString file = dj::test::write_dudoze(
      folder(), "s.xml", R"(<panel id="ж"/>)",
      QString(R"(title="%1" author="%2" texture="texture.png")").arg(title, author));
  skin document;
  ASSERT_TRUE(document.load_file(file));
  ASSERT_TRUE(document.save_file(path("out.xml")));
  // Looking for the raw bytes shows that the characters are written directly and not as numeric
  // references, which would also survive the second load.
  EXPECT_TRUE(readAll(path("out.xml")).contains(title.toUtf8()));
  skin again;
  ASSERT_TRUE(again.load_file(path("out.xml")));
  EXPECT_EQ(again.title, title);
  EXPECT_EQ(again.author, author);
  EXPECT_EQ(tree(again), QStringList({QString::fromUtf8("panel ж")}));
}

// Causes two kinds of failure: a path that cannot exist, and a write that fails partway although
// the target can be opened.
TEST_F(SkinFiles, FailedWritesSayNoAndKeepTheOldFile) {
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze_fixture(folder())));
  QString error;
  // A plain file stands where the save path needs a folder, so nothing can be created below it.
  ASSERT_TRUE(dj::test::writeFile(path("plain"), "x"));
  EXPECT_FALSE(document.save_file(path("plain/skin.xml"), &error));
  EXPECT_FALSE(error.isEmpty());

  const QString kept = path("kept.xml");
  ASSERT_TRUE(dj::test::writeFile(kept, "old content"));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // Only the soft limit drops to zero. The hard limit stays as it was, which lets the process
  // raise the soft one again afterwards.
  none.rlim_cur = 0;
  // Going past the limit raises SIGXFSZ, which by default ends the process. Once ignored, the
  // write returns an error that save_file can report.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  const bool written = document.save_file(kept, &error);
  // The limit is put back before any expectation runs, because it applies to every file the
  // process writes, including a test log.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  // The old text survives only if the target is not emptied before the new data has been written.
  EXPECT_EQ(readAll(kept), "old content");
}

// One document goes through every failing load, so its title, tree and path must still be those of
// the fixture after each of them.
TEST_F(SkinFiles, FilesThatDoNotLoadLeaveTheSkinAsItWas) {
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze_fixture(folder())));
  QString message;
  int line = 0;
  int column = 0;
  EXPECT_FALSE(document.load_file(path("missing.xml"), false, &message, &line, &column));

  ASSERT_TRUE(dj::test::writeFile(path("broken.xml"), "<skin title=\"x\">\n <panel>\n</skin>\n"));
  EXPECT_FALSE(document.load_file(path("broken.xml"), false, &message, &line, &column));
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(line, 3);
  EXPECT_GT(column, 0);
  EXPECT_EQ(document.title, "Fixture");
  EXPECT_EQ(tree(document), kFixtureTree);
  EXPECT_EQ(document.file_path, path("Orvato_fixture.xml"));

  // Entities that expand a billion times are refused, not expanded.
  QByteArray bomb = "<!DOCTYPE DudoZE [<!ENTITY a \"aaaaaaaaaa\">";
  // Each level holds ten references to the one before. With a at ten letters, b expands to 100 and
  // j, nine levels up, to ten thousand million.
  for (char level = 'b'; level <= 'j'; ++level) {
    bomb += QByteArray("<!ENTITY ") + level + " \"";
    // Subtracting from a char gives an int, so the cast is needed to append the letter and not a
    // number.
    for (int i = 0; i < 10; ++i) bomb += QByteArray("&") + char(level - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><skin title=\"&j;\"/>";
  ASSERT_TRUE(dj::test::writeFile(path("bomb.xml"), bomb));
  EXPECT_FALSE(document.load_file(path("bomb.xml"), false, &message));
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(document.title, "Fixture");

  // Past the reader's limits: refused before a tree is built.
  const QByteArray hostile[] = {
      dj::test::deeplyNested(5000, "skin", "<!DOCTYPE DudoZE>\n"),
      dj::test::entityExpansion("skin", 2000, true, {}, "title"),
  };
  for (const QByteArray& bytes : hostile) {
    ASSERT_TRUE(dj::test::writeFile(path("hostile.xml"), bytes));
    // Cleared on each round, so the text from an earlier refusal cannot satisfy the check below.
    message.clear();
    EXPECT_FALSE(document.load_file(path("hostile.xml"), false, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(document.title, "Fixture");
    EXPECT_EQ(tree(document), kFixtureTree);
  }
}

// A texture problem does not fail the load: the elements are still read and only the picture is
// absent.
TEST_F(SkinFiles, TexturesThatAreMissingBrokenOrHugeGiveNoImage) {
  // A header that promises 20000 by 20000 pixels, past the allocation limit.
  ASSERT_TRUE(dj::test::writeFile(path("huge.ppm"), "P6\n20000 20000\n255\n\x01\x02\x03"));
  ASSERT_TRUE(dj::test::writeFile(path("broken.png"), "not a picture"));
  const struct {
    const char* texture;
    bool found;
  } rows[] = {{"missing.png", false}, {"huge.ppm", true}, {"broken.png", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.texture);
    const QString file = dj::test::write_dudoze(folder(), "s.xml", "<logo/>",
                                                QString(R"(texture="%1")").arg(row.texture));
    skin document;
    ASSERT_TRUE(document.load_file(file));
    // The path depends on whether the file exists, not on whether it decodes, so the huge and
    // broken files keep theirs while the missing one gives an empty path.
    EXPECT_EQ(document.texture_path.isEmpty(), !row.found);
    // Either no image object or a null image is accepted here.
    EXPECT_TRUE(document.image() == nullptr || document.image()->isNull());
    EXPECT_EQ(tree(document), QStringList({"logo"}));
  }
}

TEST_F(SkinFiles, TexturesOutsideTheSkinFolderAreNotRead) {
  ASSERT_FALSE(dj::test::write_dudoze_texture(folder(), "outside.png").isEmpty());
  ASSERT_FALSE(dj::test::write_dudoze_texture(path("skins"), "inside.png").isEmpty());
  // The link lies inside the skin folder but its target does not, so looking at the name alone
  // would let it through.
  ASSERT_TRUE(QFile::link(path("outside.png"), path("skins/link.png")));
  // Four ways out of the folder: a parent step, an absolute path, a link, and a path that leaves,
  // comes back and leaves again.
  const QString rows[] = {"../outside.png", path("outside.png"), "link.png",
                          "./../skins/../outside.png"};
  for (const QString& texture : rows) {
    SCOPED_TRACE(qPrintable(texture));
    const QString file =
        dj::test::write_dudoze(path("skins"), "s.xml", "", QString(R"(texture="%1")").arg(texture));
    skin document;
    ASSERT_TRUE(document.load_file(file));
    EXPECT_TRUE(document.texture_path.isEmpty());
    EXPECT_EQ(document.image(), nullptr);
  }
  // The counterpart: a texture that really lies in the folder is accepted, so the rows above fail
  // because of where they point.
  const QString file =
      dj::test::write_dudoze(path("skins"), "s.xml", "", R"(texture="inside.png")");
  skin document;
  ASSERT_TRUE(document.load_file(file));
  EXPECT_EQ(document.texture_path, path("skins/inside.png"));
}

// The panel visibility in the settings belongs to the last skin loaded. Loading the same file
// again keeps it, while a different file clears it.
TEST_F(SkinFiles, LoadingAnotherSkinStartsItsOwnPanelVisibility) {
  dj::settings_manager* settings = dj::settings_manager::instance();
  const QString first = dj::test::write_dudoze_fixture(folder());
  const QString second = dj::test::write_dudoze(folder(), "other.xml", "<logo/>");
  skin document;
  ASSERT_TRUE(document.load_file(first));
  EXPECT_EQ(settings->value(Settings_Skin, "last-skin-xml"), first);
  settings->setValue(Settings_Skin, "visible-panels", "deck1");
  ASSERT_TRUE(document.load_file(first));
  EXPECT_EQ(settings->value(Settings_Skin, "visible-panels"), "deck1");
  // A resolved load leaves the settings alone.
  ASSERT_TRUE(document.load_file(second, true));
  EXPECT_EQ(settings->value(Settings_Skin, "visible-panels"), "deck1");
  ASSERT_TRUE(document.load_file(second));
  EXPECT_EQ(settings->value(Settings_Skin, "last-skin-xml"), second);
  EXPECT_EQ(settings->value(Settings_Skin, "visible-panels"), "");
}

// Resolution of a flat skin: every case of the attributes, and a panel
// whose group is made only later (the second pass).
TEST_F(SkinFiles, ReferencesNestAFlatSkin) {
  // An element moves into the panel it names only if it lies inside it: the button at 10,10 goes
  // into p1, which spans 100 by 100, but the textzone at 300,300 stays at the top. The slider's
  // group g2 is made inside p1. The rhythm names p1 too, yet joins g1, which the logo has already
  // created at the top.
  const QString body = R"(
 <panel id="p1"><size width="100" height="100"/><pos x="0" y="0"/></panel>
 <button pannel="p1"><size width="10" height="10"/><pos x="10" y="10"/></button>
 <logo group="g1"><size width="10" height="10"/><pos x="500" y="500"/></logo>
 <slider group="g2" pannel="p1"><size width="10" height="10"/><pos x="20" y="20"/></slider>
 <rhythm group="g1" pannel="p1"><size width="5" height="5"/><pos x="30" y="30"/></rhythm>
 <textzone pannel="p1"><size width="10" height="10"/><pos x="300" y="300"/></textzone>
 <visual pannel="p2"><size width="10" height="10"/><pos x="600" y="600"/></visual>
 <panel id="p2" group="g3" visible="no"><size width="50" height="50"/><pos x="0" y="0"/></panel>
 <scratch group="g4" pannel="p1"><size width="5" height="5"/><pos x="900" y="900"/></scratch>
)";
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze(folder(), "flat.xml", body), true));
  EXPECT_EQ(tree(document), QStringList({"group g3", " panel p2", "  visual", " panel p2",
                                         "group g1", " logo", " rhythm", "panel p1", " group g2",
                                         "  slider", " button", "textzone", "scratch"}));
  // The first child of g3 is an extra panel p2 made for the visual, which lies at 600,600, outside
  // the real p2 of 50 by 50. It takes the visual's rectangle and is hidden like the p2 it stands
  // for.
  const auto* made = dynamic_cast<const panel*>(document.root()->children[0]->children[0]->record);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->geometry(), QRect(600, 600, 10, 10));
  EXPECT_FALSE(made->visible);
  // These are g1, g2 and g3. The scratch lies outside p1, so it stays at the top and its g4 is
  // never made.
  EXPECT_EQ(document.group_registry().size(), 3u);

  // Saved nested and read back without resolving: the same tree.
  ASSERT_TRUE(document.save_file(path("nested.xml")));
  skin again;
  ASSERT_TRUE(again.load_file(path("nested.xml")));
  EXPECT_EQ(tree(again), tree(document));
}

TEST_F(SkinFiles, ElementsThatNameEachOtherNeverNestInThemselves) {
  // All three panels share one rectangle, so each fits inside the panel it names and position
  // alone would not prevent a loop. Panels a and b name each other, and c names itself.
  const QString body = R"(
 <panel id="a" pannel="b"><size width="10" height="10"/><pos x="0" y="0"/></panel>
 <panel id="b" pannel="a" group="g"><size width="10" height="10"/><pos x="0" y="0"/></panel>
 <panel id="c" pannel="c"><size width="10" height="10"/><pos x="0" y="0"/></panel>
)";
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze(folder(), "loop.xml", body), true));
  QStringList ids = tree(document);
  // Exactly three lines mean that no panel was lost or doubled. With a loop in the tree, neither
  // this listing nor the save below would end.
  EXPECT_EQ(ids.filter("panel").size(), 3) << qPrintable(ids.join('\n'));
  ASSERT_TRUE(document.save_file(path("loop-out.xml")));
}

TEST_F(SkinFiles, ASecondLoadResolvesOnlyItsOwnTree) {
  const QString body = R"(<panel id="p"><size width="50" height="50"/></panel>
      <logo pannel="p" group="g"><size width="5" height="5"/><pos x="1" y="1"/></logo>)";
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze(folder(), "a.xml", body)));
  // There is one reference per element read, not per name: the panel and the logo give two,
  // although the logo names both a panel and a group.
  EXPECT_EQ(document.references().size(), 2u);
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze(folder(), "b.xml", "<logo id=\"x\"/>")));
  EXPECT_EQ(document.references().size(), 1u);
  // Entries left from the first load would point at nodes of a tree that has been replaced; the
  // single logo shows that none were used.
  document.resolve_references();
  EXPECT_EQ(tree(document), QStringList({"logo"}));
  // Removing a node must also drop its reference, otherwise the resolve call below would work on a
  // node that is gone.
  document.remove_node(document.root()->children.front().get());
  EXPECT_TRUE(document.references().empty());
  document.resolve_references();
}

TEST_F(SkinFiles, ElementsDeeperThanTheLimitAreSkipped) {
  QString body;
  // Six levels more than the limit. The load still succeeds and the surplus is left out.
  for (int depth = 0; depth < skin::kMaxDepth + 6; ++depth) body += "<group>";
  for (int depth = 0; depth < skin::kMaxDepth + 6; ++depth) body += "</group>";
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze(folder(), "deep.xml", body)));
  int depth = 0;
  // Follows the first child from the root and counts steps, so the root is not part of the depth.
  for (const skin_node* node = document.root(); !node->children.empty();
       node = node->children.front().get())
    ++depth;
  EXPECT_EQ(depth, skin::kMaxDepth);
}

TEST_F(SkinFiles, ResolvedChainsStayReadable) {
  // Each panel names the next, all of one size: every one would nest in the
  // next. A resolved skin still saves as a file that reads back whole.
  QString body;
  // Panel a0 names a1 and so on; a99 names a100, which does not exist, so the chain has an end.
  for (int i = 0; i < 100; ++i)
    body += QString(R"(<panel id="a%1" pannel="a%2"><size width="9" height="9"/></panel>)")
                .arg(i)
                .arg(i + 1);
  skin document;
  ASSERT_TRUE(document.load_file(dj::test::write_dudoze(folder(), "chain.xml", body), true));
  ASSERT_TRUE(document.save_file(path("chain-out.xml")));
  skin again;
  ASSERT_TRUE(again.load_file(path("chain-out.xml")));
  EXPECT_EQ(tree(again), tree(document));
  // Reading skips elements below the depth limit, so resolving must not nest deeper than that. A
  // count of 100 shows that none were lost.
  EXPECT_EQ(tree(again).size(), 100);
}

// The pointers returned by add_child are used throughout, so a node has to keep its address when
// it moves to another parent.
TEST_F(SkinFiles, TreeOperations) {
  skin document;
  QSignalSpy changed(&document, &skin::changed);
  skin_node* box = document.add_child(kKindGroup, document.root());
  skin_node* first = document.add_child(kKindPanel, box);
  document.add_child(0, first);
  EXPECT_EQ(changed.count(), 3);
  // The skin kind gets a node but no record, so code that walks the tree must allow for a null
  // record.
  EXPECT_EQ(document.add_child(kKindSkin, box)->record, nullptr);
  document.move_node(first, document.root(), true);
  document.move_node(document.root()->children.back().get(), first, true);  // into itself: refused
  // The copy takes the children along, with a record of its own, and here it lands ahead of the
  // skin node already in the box. Removing the original below therefore leaves the copied panel
  // and its logo intact.
  skin_node* copy = document.copy_node(first, box);
  EXPECT_NE(copy->record, first->record);
  EXPECT_EQ(tree(document),
            QStringList({"group ", " panel ", "  logo", " skin (no record)", "panel ", " logo"}));
  document.remove_node(first);
  EXPECT_EQ(tree(document), QStringList({"group ", " panel ", "  logo", " skin (no record)"}));
}

// Skin files for the screen in the user's skin folder.
class ScreenSkins : public ::testing::Test {
 protected:
  // Only the first two names count as screen skins. The others differ by a lower-case x, a prefix
  // or a suffix, and show that the whole name must match.
  void SetUp() override {
    m_folder = dj::data_folder() + "/skin";
    for (const char* name : {"Orvato_1024X768.xml", "Orvato_1280X800.xml", "Orvato_800x600.xml",
                             "my_Orvato_640X480.xml", "Orvato_640X480_old.xml"})
      ASSERT_FALSE(dj::test::write_dudoze(m_folder, name, "<logo/>").isEmpty());
    ASSERT_FALSE(dj::test::write_dudoze_texture(m_folder).isEmpty());
  }
  // This folder lies in the shared data folder and not in a temporary one, so it has to be removed
  // by hand to keep later tests unaffected.
  void TearDown() override { QDir(m_folder).removeRecursively(); }
  QString m_folder;
};

// Both sides must fit: 1366 by 768 is wide enough for 1280X800 but 32 pixels too low, so 1024X768
// is chosen. On 1024 by 600 neither fits and the smallest is taken.
TEST_F(ScreenSkins, NearestFittingSkinElseTheSmallest) {
  EXPECT_EQ(skin::screen_candidates().size(), 2);
  const struct {
    QSize screen;
    const char* chosen;
  } rows[] = {{{1280, 1024}, "Orvato_1280X800.xml"},
              {{1366, 768}, "Orvato_1024X768.xml"},
              {{1024, 600}, "Orvato_1024X768.xml"},
              {{1280, 800}, "Orvato_1280X800.xml"}};
  for (const auto& row : rows)
    EXPECT_EQ(skin::choose_for_screen(row.screen), m_folder + "/" + row.chosen) << row.chosen;
}

TEST_F(ScreenSkins, LoadingForTheScreenPublishesTheDeckColours) {
  // Remembered so that the end of the test can show that loading leaves the working directory of
  // the process unchanged.
  const QString before = QDir::currentPath();
  skin document;
  ASSERT_TRUE(document.load_for_screen(QSize(1280, 1024)));
  EXPECT_EQ(document.file_path, m_folder + "/Orvato_1280X800.xml");
  dj::settings_manager* settings = dj::settings_manager::instance();
  // The colours are published twice: as text in the stored settings and as QColor values in the
  // application settings.
  EXPECT_EQ(settings->value(Settings_Skin, "deck1-color"), "#ff8000");
  EXPECT_EQ(settings->value(Settings_Skin, "deck2-color"), "#0080ff");
  EXPECT_EQ(dj::app_settings::published()->deck_colors[0], QColor("#ff8000"));
  EXPECT_EQ(dj::app_settings::published()->deck_colors[1], QColor("#0080ff"));
  EXPECT_EQ(QDir::currentPath(), before);

  // A chosen file that does not load is no skin.
  ASSERT_TRUE(dj::test::writeFile(m_folder + "/Orvato_1280X800.xml", "<skin"));
  skin broken;
  // The 1024X768 skin would also fit this screen and is intact, but a failed load of the chosen
  // file is not followed by a second try.
  EXPECT_FALSE(broken.load_for_screen(QSize(1280, 1024)));
}

// Walks through the fallbacks in order, each with a new document so that nothing from an earlier
// load can satisfy the checks.
TEST_F(ScreenSkins, DefaultSkinIsTheLastOneElseTheScreensElseAnyWithATexture) {
  const QString before = QDir::currentPath();
  dj::settings_manager* settings = dj::settings_manager::instance();
  const QString last = dj::test::write_dudoze(m_folder, "mine.xml", "<slider/>");
  settings->setValue(Settings_Skin, "last-skin-xml", last);
  {
    skin document;
    document.load_default();
    EXPECT_EQ(document.file_path, last);
  }
  // The stored path now names a file that does not exist, so the default has to come from
  // somewhere else. The checks accept any skin except the earlier one.
  settings->setValue(Settings_Skin, "last-skin-xml", m_folder + "/gone.xml");
  {
    skin document;
    document.load_default();
    EXPECT_FALSE(document.file_path.isEmpty());
    EXPECT_NE(document.file_path, last);
  }
  // No candidate loads: any file with a texture does.
  for (const char* name : {"Orvato_1024X768.xml", "Orvato_1280X800.xml"})
    ASSERT_TRUE(dj::test::writeFile(m_folder + "/" + name, "<skin"));
  // Clears the stored path, so that with both screen candidates broken only the search for a skin
  // with a texture is left.
  settings->setValue(Settings_Skin, "last-skin-xml", QString());
  {
    skin document;
    document.load_default();
    ASSERT_NE(document.image(), nullptr);
    EXPECT_FALSE(document.image()->isNull());
  }
  EXPECT_EQ(QDir::currentPath(), before);
}

}  // namespace
