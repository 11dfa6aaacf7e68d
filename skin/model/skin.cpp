/*
 * Loads, edits and saves a skin, an XML file whose elements become a tree of skin_node objects
 * under m_root. load_file() parses the file, reads the skin's own fields and texture, then builds
 * the tree depth first and notes ids, groups and panel names in m_references. When asked to
 * resolve, it then moves nodes into the panels and groups they name. save_file() turns the tree
 * back into XML. While m_loading is set, the functions that add nodes send no changed signal. The
 * last part picks a skin file by screen size or from the skin folders.
 */
#include "skin/model/skin.h"

#include <QDir>
#include <QDomImplementation>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QSaveFile>
#include <QScreen>
#include <cmath>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/settingsmanager.h"
#include "app/xmllimits.h"
#include "skin/model/childforms.h"
#include "skin/model/elementfactory.h"
#include "skin/model/group.h"
#include "skin/model/panel.h"

namespace dj::model {

namespace {

const QString kLastSkinKey = QStringLiteral("last-skin-xml");
const QString kVisiblePanelsKey = QStringLiteral("visible-panels");
const QString kFilePrefix = QStringLiteral("Orvato_");

using SkinField = field<skin>;
constexpr SkinField kSkinFields[] = {
    SkinField::text("title", &skin::title),
    SkinField::text("texture", &skin::texture),
    SkinField::text("author", &skin::author),
    SkinField::integer("version", &skin::version),
    SkinField::integer("width", &skin::design_width, 500),
    SkinField::integer("height", &skin::design_height, 300),
    SkinField::yes_no("resizable", &skin::resizable, true, bool_rule::no_else_true),
    SkinField::rectangle("preview-rect", &skin::preview_rect),
    SkinField::colour("deck1-default-color", &skin::deck1_default_color),
    SkinField::colour("deck2-default-color", &skin::deck2_default_color),
};

// A node without a record gives a null rectangle, which contains nothing, so such a node is not
// chosen as an enclosing panel.
QRect geometry_of(const skin_node* node) {
  return node && node->record ? node->record->geometry() : QRect();
}

// A node counts as within itself, and a null node is within nothing. The walk follows parent
// pointers, so the node and its ancestors must still be alive.
bool is_within(const skin_node* node, const skin_node* ancestor) {
  for (; node; node = node->parent)
    if (node == ancestor) return true;
  return false;
}

// Levels below the root (its children are at 1).
int depth_of(const skin_node* node) {
  int depth = 0;
  for (; node->parent; node = node->parent) ++depth;
  return depth;
}

// Levels below the node.
int height_of(const skin_node* node) {
  int height = 0;
  for (const auto& child : node->children) height = std::max(height, 1 + height_of(child.get()));
  return height;
}

// Sorted by name without regard to case, with hidden files included and links left out.
QFileInfoList skin_files(const QString& folder) {
  return QDir(folder).entryInfoList({QStringLiteral("*.xml")},
                                    QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                                    QDir::Name | QDir::IgnoreCase);
}

// The texture's file inside the skin's folder; empty when the name leads
// anywhere else (an absolute path, "..", or a link out of the folder).
QString contained_texture(const QString& folder, const QString& name) {
  const QFileInfo candidate(QDir(folder).filePath(name));
  if (!candidate.isFile()) return {};
  // Canonical paths have links and ".." resolved, so real places are compared. The added slash
  // keeps a neighbour out: for the folder "/s/a" the file "/s/ab/t.png" does not match.
  const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
  const QString canonicalFile = candidate.canonicalFilePath();
  if (canonicalFolder.isEmpty() || !canonicalFile.startsWith(canonicalFolder + u'/')) return {};
  return candidate.filePath();
}

// Clears a flag on every way out of a scope.
struct flag_guard {
  bool& flag;
  ~flag_guard() { flag = false; }
};

}  // namespace

skin_node::~skin_node() {
  if (record) record->release();
}

// The skin is the record of its own root node, so write_node() can save it like any other.
skin::skin() : m_root(kKindSkin, nullptr, this) { reset_fields<skin>(*this, fields()); }

skin::~skin() {
  clear_tree();
  // The root's record is this object. ~skin_node() runs for m_root after this body and would
  // otherwise release a skin that is already being destroyed.
  m_root.record = nullptr;
}

std::span<const field<skin>> skin::fields() { return kSkinFields; }

void skin::load(const QDomElement& element) {
  load_fields<skin>(*this, fields(), element);
  // The texture lies beside the skin file.
  const QFileInfo file(file_path);
  // Without a skin file on disk the texture stays as it is, so load_file() sets file_path before
  // it calls load().
  if (!file.isFile()) return;
  const QString found =
      texture.isEmpty() ? QString() : contained_texture(file.absolutePath(), texture);
  if (found.isEmpty()) {
    texture_path.clear();
    m_image.reset();
    return;
  }
  load_texture(found);
}

QDomElement skin::save(QDomDocument& document) const {
  QDomElement element = document.createElement(tag_of_kind(kKindSkin));
  save_fields<skin>(*this, fields(), document, element);
  return element;
}

QList<property_entry> skin::property_list() const {
  return fields_property_list<skin>(*this, fields());
}

void skin::set_property(const QString& name, const QVariant& value) {
  set_field_by_name<skin>(*this, fields(), name, value);
}

bool skin::load_texture(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    texture_path.clear();
    return false;
  }
  texture_path = path;
  // In a headerOnly load the path is enough: the picture is not read and the call still succeeds.
  if (no_texture_image) return true;
  QImageReader reader(path);
  // A picture that needs more memory than the limit reads as a null QImage, just as an unreadable
  // file does. m_image is then set but null, which is why callers test for both.
  reader.setAllocationLimit(kTextureLimitMb);
  m_image = std::make_unique<QImage>(reader.read());
  emit image_changed();
  return !m_image->isNull();
}

QImage skin::preview_image() {
  if (!preview_rect.isValid()) return {};
  // load_texture() reads the picture only while the flag is off, so it is turned off for the call
  // and put back afterwards. The picture read stays in m_image.
  const bool was = no_texture_image;
  no_texture_image = false;
  QImage preview;
  if (load_texture(texture_path) && m_image && !m_image->isNull())
    preview = m_image->copy(preview_rect);
  no_texture_image = was;
  return preview;
}

// A file that can't be opened or parsed returns before the document, the path or the tree changes.
// With headerOnly the tree ends up empty, no changed signal is sent, and the result tells whether
// a texture was found.
bool skin::load_file(const QString& path, bool resolve, QString* errorMessage, int* errorLine,
                     int* errorColumn, bool headerOnly) {
  m_loading = true;
  const flag_guard loading{m_loading};
  no_texture_image = headerOnly;

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (errorMessage) *errorMessage = file.errorString();
    return false;
  }
  QDomDocument document;
  if (!setXmlContent(document, file.readAll(), errorMessage, errorLine, errorColumn)) return false;
  file.close();

  m_document = document;
  file_path = path;
  load(m_document.documentElement());
  clear_tree();
  if (headerOnly) return !texture_path.isEmpty();

  read_children(&m_root, m_document.documentElement(), 1);
  if (resolve) {
    resolve_references();
  } else {
    settings_manager* settings = settings_manager::instance();
    // Opening the same skin again keeps the stored visible panels; a different path replaces the
    // last skin and clears them.
    if (settings->value(Settings_Skin, kLastSkinKey) != path) {
      settings->setValue(Settings_Skin, kLastSkinKey, path);
      settings->setValue(Settings_Skin, kVisiblePanelsKey, QString());
    }
  }
  // Cleared here, ahead of the guard, so that code run by the changed signal finds the load
  // finished and its own additions are signalled.
  m_loading = false;
  emit changed();
  return true;
}

void skin::clear_tree() {
  // The references point into the tree: they go with it.
  m_references.clear();
  m_groups.clear();
  m_root.children.clear();
}

void skin::read_children(skin_node* node, const QDomElement& element, int depth) {
  // Deeper levels are dropped, which bounds the recursion. The root's children are level 1, the
  // same count that move_node() checks against.
  if (depth > kMaxDepth) return;
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    QString tag = child.tagName();
    if (tag == QLatin1String("pannel")) tag = QStringLiteral("panel");
    const int kind = kind_of_tag(tag);
    // An unknown tag is passed over together with everything below it.
    if (kind < 0) continue;
    read_element(kind, node, child);
    // read_element() has just appended this child's node, so back() is the right parent for the
    // next level.
    if (child.hasChildNodes()) read_children(node->children.back().get(), child, depth + 1);
  }
}

void skin::read_element(int kind, skin_node* parent, const QDomElement& element) {
  control* record = element_factory(kind);
  parent->children.push_back(std::make_unique<skin_node>(kind, parent, nullptr));
  // unique_ptr keeps the node at one address while siblings are added or the node is moved. The
  // pointers in m_references and m_groups depend on that.
  skin_node* node = parent->children.back().get();
  if (record) record->load(element);
  skin_reference reference{element.attribute(QStringLiteral("id")),
                           element.attribute(QStringLiteral("group")),
                           element.attribute(QStringLiteral("pannel")), node};
  // An id alone is noted too, because panels are later looked up by id in this same list.
  if (!reference.id.isEmpty() || !reference.group.isEmpty() || !reference.pannel.isEmpty())
    m_references.push_back(reference);
  node->record = record;
  if (record && !m_loading) emit changed();
}

bool skin::save_file(const QString& path, QString* errorMessage) const {
  QDomDocument document(QDomImplementation().createDocumentType(QStringLiteral("DudoZE"), {}, {}));
  document.appendChild(document.createProcessingInstruction(
      QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
  document.appendChild(write_node(document, &m_root));
  const QByteArray bytes = document.toString(1).toUtf8();

  QSaveFile file(path);
  // Flushed before the commit: a commit whose buffered bytes fail to reach
  // the disk (a full disk, a size limit) would still replace the old file.
  const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                       file.flush() && file.error() == QFileDevice::NoError;
  // After a failure the temporary file is dropped and the file at path stays as it was.
  if (!written) file.cancelWriting();
  if (!written || !file.commit()) {
    if (errorMessage) *errorMessage = file.errorString();
    return false;
  }
  return true;
}

// The record writes its own fields first, and the child nodes are appended after any children it
// wrote. A node without a record becomes a bare tag.
QDomElement skin::write_node(QDomDocument& document, const skin_node* node) const {
  QDomElement element =
      node->record ? node->record->save(document) : document.createElement(tag_of_kind(node->kind));
  for (const auto& child : node->children) element.appendChild(write_node(document, child.get()));
  return element;
}

// Puts the new node first among its siblings, whereas read_element() appends.
skin_node* skin::add_child(int kind, skin_node* parent) {
  if (!parent) return nullptr;
  parent->children.insert(parent->children.begin(),
                          std::make_unique<skin_node>(kind, parent, element_factory(kind)));
  if (!m_loading) emit changed();
  return parent->children.front().get();
}

// A refused move returns the node where it was. Refused are the root, a target inside the node's
// own subtree, which would cut that subtree loose from the root, and a result that is too deep.
skin_node* skin::move_node(skin_node* node, skin_node* newParent, bool atEnd) {
  if (!node || !node->parent || !newParent || is_within(newParent, node)) return node;
  // Nothing goes deeper than a file can hold: a skin saved after a move
  // must read back whole.
  if (depth_of(newParent) + 1 + height_of(node) > kMaxDepth) return node;
  auto& siblings = node->parent->children;
  auto it =
      std::find_if(siblings.begin(), siblings.end(),
                   [&](const std::unique_ptr<skin_node>& child) { return child.get() == node; });
  if (it == siblings.end()) return node;
  // Ownership is taken before the erase, which would otherwise destroy the node. The insert
  // position is found after it, since erasing invalidates iterators when the old and new parent
  // are the same.
  std::unique_ptr<skin_node> owned = std::move(*it);
  siblings.erase(it);
  owned->parent = newParent;
  auto where = atEnd ? newParent->children.end() : newParent->children.begin();
  newParent->children.insert(where, std::move(owned));
  return node;
}

skin_node* skin::copy_node(const skin_node* node, skin_node* newParent) {
  if (!node || !newParent) return nullptr;
  // Copied first, so a copy into the node's own subtree copies it as it was.
  auto copy = std::make_unique<skin_node>(node->kind, newParent,
                                          node->record ? node->record->clone() : nullptr);
  for (const auto& child : node->children) {
    // With children A and B, A goes in first, B is put before it as B, A, and the rotation by one
    // gives A, B.
    copy_node(child.get(), copy.get());
    // copy_node puts each copy first: keep the order.
    std::rotate(copy->children.begin(), copy->children.begin() + 1, copy->children.end());
  }
  newParent->children.insert(newParent->children.begin(), std::move(copy));
  return newParent->children.front().get();
}

void skin::forget_subtree(const skin_node* node) {
  auto inside = [&](const skin_reference& reference) { return is_within(reference.node, node); };
  std::erase_if(m_references, inside);
  std::erase_if(m_groups, inside);
}

void skin::remove_node(skin_node* node) {
  if (!node || !node->parent) return;
  // Has to come before the erase: is_within() follows the parent pointers of the very nodes that
  // the erase frees.
  forget_subtree(node);
  auto& siblings = node->parent->children;
  std::erase_if(siblings,
                [&](const std::unique_ptr<skin_node>& child) { return child.get() == node; });
}

// --- Reference resolution ----------------------------------------------------

bool skin::place_in_panel(const skin_reference& reference) {
  // Returns false only when the group it needs is not in m_groups yet, so that the caller can try
  // again. When no panel has the name, or the last one with it has no group, the node stays in
  // place and that counts as done.
  const QRect own = geometry_of(reference.node);
  QString rememberedGroup;
  const skin_reference* lastPanel = nullptr;
  // The first panel of that name whose area contains the element takes it. Failing that, the last
  // one seen supplies the group and the visibility for a new panel.
  for (const skin_reference& candidate : m_references) {
    if (candidate.id != reference.pannel) continue;
    lastPanel = &candidate;
    if (geometry_of(candidate.node).contains(own)) {
      if (candidate.node) move_node(reference.node, candidate.node, true);
      return true;
    }
    rememberedGroup = candidate.group;
  }
  if (rememberedGroup.isEmpty()) return true;
  const auto entry = std::find_if(m_groups.begin(), m_groups.end(), [&](const skin_reference& g) {
    return g.id == rememberedGroup && g.node;
  });
  if (entry == m_groups.end()) return false;
  // The new panel gets exactly the element's size and position. It is not entered in m_references,
  // so the next element that no panel contains gets a panel of its own.
  skin_node* made = add_child(kKindPanel, entry->node);
  bool visible = true;
  if (lastPanel && lastPanel->node) {
    if (const auto* p = dynamic_cast<const panel*>(lastPanel->node->record)) visible = p->visible;
    if (const auto* g = dynamic_cast<const group*>(lastPanel->node->record)) visible = g->visible;
  }
  made->record->set_property(QStringLiteral("id"), reference.pannel);
  made->record->set_property(QStringLiteral("size"), own.size());
  made->record->set_property(QStringLiteral("pos"), own.topLeft());
  made->record->set_property(QStringLiteral("visible"), visible);
  move_node(reference.node, made, true);
  return true;
}

void skin::place_in_group(const skin_reference& reference, skin_node* target) {
  // Groups are found by id alone, so one made earlier is reused even if it lies outside target.
  const auto entry = std::find_if(m_groups.begin(), m_groups.end(), [&](const skin_reference& g) {
    return g.id == reference.group && g.node;
  });
  if (entry != m_groups.end()) {
    move_node(reference.node, entry->node, true);
    return;
  }
  skin_node* made = add_child(kKindGroup, target);
  made->record->set_property(QStringLiteral("id"), reference.group);
  // Entered here so that later elements of the group find it, as do the panel references that wait
  // for the second pass.
  m_groups.push_back({reference.group, QString(), QString(), made});
  move_node(reference.node, made, true);
}

// Neither pass adds to m_references, so the references and indices into it stay valid while nodes
// move about.
void skin::resolve_references() {
  std::vector<size_t> waiting;
  for (size_t i = 0; i < m_references.size(); ++i) {
    const skin_reference& reference = m_references[i];
    if (reference.group.isEmpty() && reference.pannel.isEmpty()) continue;
    if (reference.group.isEmpty()) {
      if (!place_in_panel(reference)) waiting.push_back(i);
      continue;
    }
    skin_node* target = &m_root;
    // With both names given, the group goes into the first panel of that name that contains the
    // element. If none does, the element stays where it is.
    if (!reference.pannel.isEmpty()) {
      target = nullptr;
      const QRect own = geometry_of(reference.node);
      for (const skin_reference& candidate : m_references)
        if (candidate.id == reference.pannel && geometry_of(candidate.node).contains(own)) {
          target = candidate.node;
          break;
        }
      if (!target) continue;
    }
    place_in_group(reference, target);
  }
  // The first pass has made its groups by now; an element that still finds none stays where it is.
  for (size_t i : waiting) place_in_panel(m_references[i]);
}

// --- Finding a skin ----------------------------------------------------------

QStringList skin::skin_folders() {
  return {dj::application_path() + QStringLiteral("/skin"),
          dj::data_folder() + QStringLiteral("/skin")};
}

QMap<QString, QSize> skin::screen_candidates() {
  QMap<QString, QSize> candidates;
  for (const QString& folder : skin_folders()) {
    for (const QFileInfo& file : skin_files(folder)) {
      QString name = file.completeBaseName();
      if (!name.contains(kFilePrefix)) continue;
      name.remove(kFilePrefix);
      // Once the prefix is cut, "1024X768" gives 1024 by 768. The split needs a capital X and
      // exactly two parts, so "1024x768" and "800X600X2" are skipped.
      const QStringList parts = name.split(u'X', Qt::SkipEmptyParts);
      if (parts.size() != 2) continue;
      bool widthOk = false;
      bool heightOk = false;
      const int width = parts[0].toInt(&widthOk, 10);
      const int height = parts[1].toInt(&heightOk, 10);
      if (widthOk && heightOk && !candidates.contains(file.absoluteFilePath()))
        candidates.insert(file.absoluteFilePath(), QSize(width, height));
    }
  }
  return candidates;
}

// Prefers the skin nearest in size among those that fit the screen, and falls back to a smallest
// one when none fits. The result is empty when there are no candidates.
QString skin::choose_for_screen(QSize screen) {
  double best = 10000.0;
  int smallestWidth = 10000;
  int smallestHeight = 10000;
  QString chosen;
  QString fallback;
  const QMap<QString, QSize> candidates = screen_candidates();
  for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
    const int w = it.value().width();
    const int h = it.value().height();
    if (w <= screen.width() && h <= screen.height()) {
      const double dx = double(w) - screen.width();
      const double dy = double(h) - screen.height();
      // On a 1920 by 1080 screen, 1024 by 768 is about 949 away and 1280 by 1024 about 642, so the
      // second is chosen. On a tie the first path in map order stays.
      const double distance = std::sqrt(dx * dx + dy * dy);
      if (distance < best) {
        best = distance;
        chosen = it.key();
      }
    }
    // Both sides must be no larger than the smallest so far: after 800 by 600, 640 by 700 is
    // passed over and 640 by 480 taken. On equal sizes the later path wins.
    if (w <= smallestWidth && h <= smallestHeight) {
      smallestWidth = w;
      smallestHeight = h;
      fallback = it.key();
    }
  }
  return chosen.isEmpty() ? fallback : chosen;
}

bool skin::load_for_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the size is -1 by -1, which no ordinary skin fits, so the fallback is chosen.
  return load_for_screen(screen ? screen->geometry().size() : QSize());
}

bool skin::load_for_screen(QSize screen) {
  const QString path = choose_for_screen(screen);
  if (path.isEmpty() || !load_file(path)) return false;
  // The skin counts as loaded even without a picture, but its deck colours are published only with
  // one.
  if (m_image && !m_image->isNull()) publish_deck_colors();
  return true;
}

void skin::publish_deck_colors() const {
  // A skin without its own deck colours leaves the user's alone.
  const QColor colors[2] = {deck1_default_color, deck2_default_color};
  // Each valid colour is set twice, first through app_settings and then through settings_manager
  // as "deck1-color" or "deck2-color".
  app_settings::update([&](published_settings& settings) {
    for (int deck = 0; deck < 2; ++deck)
      if (colors[deck].isValid()) settings.deck_colors[deck] = colors[deck];
  });
  for (int deck = 0; deck < 2; ++deck)
    if (colors[deck].isValid())
      settings_manager::instance()->setValue(
          Settings_Skin, QStringLiteral("deck%1-color").arg(deck + 1), colors[deck].name());
}

// Tries the last skin used, then one chosen for the screen, then the files in the folders. The
// last skin is taken without publish_deck_colors(), so the deck colours in the settings stay as
// they are.
void skin::load_default() {
  const QString last = settings_manager::instance()->value(Settings_Skin, kLastSkinKey);
  if (!last.isEmpty() && QFileInfo(last).isFile() && load_file(last) && !texture_path.isEmpty())
    return;
  if (load_for_screen()) return;
  // Any skin file with a texture; a later folder wins.
  for (const QString& folder : skin_folders()) {
    for (const QFileInfo& file : skin_files(folder)) {
      if (load_file(file.absoluteFilePath()) && m_image && !m_image->isNull()) {
        publish_deck_colors();
        // Ends the search of this folder only; the next folder is still tried.
        break;
      }
    }
  }
}

}  // namespace dj::model
