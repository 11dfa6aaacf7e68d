// A whole skin on a real file: every element kind read, resolved, written
// and read again.
#include "tests/skin/model/wholeskin.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "skin/model/button.h"
#include "skin/model/elementfactory.h"
#include "skin/model/panel.h"
#include "skin/model/skin.h"
#include "tests/skin/model/recordrows.h"
#include "tests/support/testenv.h"

namespace {

using namespace dj::model;

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void kinds_in(const skin_node* node, QSet<int>& kinds) {
  for (const auto& child : node->children) {
    kinds << child->kind;
    kinds_in(child.get(), kinds);
  }
}

// Both trees node by node: the same kinds in the same places, and every
// record's property list, sub-entries included, the same.
void expect_same_trees(const skin_node* a, const skin_node* b, const QString& where) {
  ASSERT_EQ(a->children.size(), b->children.size()) << where.toStdString();
  for (size_t i = 0; i < a->children.size(); ++i) {
    const skin_node* x = a->children[i].get();
    const skin_node* y = b->children[i].get();
    const QString here = where + "/" + tag_of_kind(x->kind) + QString::number(i);
    ASSERT_EQ(x->kind, y->kind) << here.toStdString();
    ASSERT_EQ(bool(x->record), bool(y->record)) << here.toStdString();
    if (x->record) {
      EXPECT_EQ(dj::test::listed_entries(*x->record).join('\n').toStdString(),
                dj::test::listed_entries(*y->record).join('\n').toStdString())
          << here.toStdString();
    }
    expect_same_trees(x, y, here);
  }
}

const skin_node* panel_node(const skin_node* node, const QString& id) {
  for (const auto& child : node->children) {
    if (const auto* p = dynamic_cast<const panel*>(child->record); p && p->id == id)
      return child.get();
    if (const skin_node* found = panel_node(child.get(), id)) return found;
  }
  return nullptr;
}

TEST(WholeSkin, LoadsResolvesAndWritesBackAFixedPoint) {
  QTemporaryDir dir(dj::test::homeDir() + "/whole-XXXXXX");
  const QString file = dj::test::write_whole_skin(dir.path());
  ASSERT_FALSE(file.isEmpty());
  skin document;
  QString message;
  ASSERT_TRUE(document.load_file(file, true, &message)) << message.toStdString();
  EXPECT_EQ(document.design_width, dj::test::kWholeSkinWidth);
  EXPECT_EQ(document.design_height, dj::test::kWholeSkinHeight);
  ASSERT_NE(document.image(), nullptr);

  // Every kind, the nested "skin" element included.
  QSet<int> kinds;
  kinds_in(document.root(), kinds);
  for (const element_kind& row : kElementKinds) EXPECT_TRUE(kinds.contains(row.kind)) << row.tag;

  // The button that named its panel now lies in it, after the slider the
  // file put there.
  const skin_node* deck2 = panel_node(document.root(), "deck2");
  ASSERT_NE(deck2, nullptr);
  bool moved = false;
  for (const auto& child : deck2->children)
    if (const auto* b = dynamic_cast<const button*>(child->record))
      moved = moved || (b->x == 720 && b->caption.format == "%bpm");
  EXPECT_TRUE(moved);

  // Written, read and written again: the same text, the same tree.
  ASSERT_TRUE(document.save_file(dir.filePath("first.xml"), &message)) << message.toStdString();
  skin again;
  ASSERT_TRUE(again.load_file(dir.filePath("first.xml"), true));
  ASSERT_TRUE(again.save_file(dir.filePath("second.xml")));
  const QByteArray first = readAll(dir.filePath("first.xml"));
  EXPECT_FALSE(first.isEmpty());
  EXPECT_EQ(readAll(dir.filePath("second.xml")), first);
  expect_same_trees(document.root(), again.root(), "");
}

}  // namespace
