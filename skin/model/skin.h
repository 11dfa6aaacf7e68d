#pragma once

#include <QColor>
#include <QDomDocument>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <memory>
#include <vector>

#include "skin/model/control.h"
#include "skin/model/fieldtable.h"

namespace dj::model {

// One element of a skin's tree. A node owns its children and one reference
// to its record; the record is null for a kind the factory makes none of
// (a "skin" element below the root).
struct skin_node {
  skin_node(int nodeKind, skin_node* parentNode, control* nodeRecord)
      : parent(parentNode), kind(nodeKind), record(nodeRecord) {}
  ~skin_node();
  skin_node(const skin_node&) = delete;
  skin_node& operator=(const skin_node&) = delete;

  skin_node* parent;
  std::vector<std::unique_ptr<skin_node>> children;  // in file order
  int kind;
  control* record;
};

// An element that named its panel, group or own id in the file; in the
// group registry, id is the group's name and node the group's node.
struct skin_reference {
  QString id;
  QString group;
  QString pannel;
  skin_node* node = nullptr;
};

// A skin description ("DudoZE" file): the root's attributes, the texture
// image the elements' pictures are cut from, and the tree of element
// records. Lives on the GUI thread; nothing in the running program makes
// one, since the built-in skin comes from the compiled catalogue.
class skin : public QObject, public control {
  Q_OBJECT
 public:
  // Elements nested deeper than this are skipped when a file is read.
  static constexpr int kMaxDepth = 64;
  // The largest texture decoded, in megabytes of image memory.
  static constexpr int kTextureLimitMb = 64;

  skin();
  ~skin() override;

  // The root's attributes.
  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;
  void set_property(const QString& name, const QVariant& value) override;
  QRect geometry() const override { return {}; }
  control* clone() const override { return nullptr; }
  // The skin lives as a QObject: its owner deletes it.
  void retain() override {}
  void release() override {}

  // Reads a file into the skin. False when it cannot be opened or parsed
  // (the error pointers, when given, receive the parser's report); the
  // skin then keeps what it held. A header-only read takes the root's
  // attributes and the texture path, leaves the tree empty, and is true
  // when the texture was found.
  bool load_file(const QString& path, bool resolve = false, QString* errorMessage = nullptr,
                 int* errorLine = nullptr, int* errorColumn = nullptr, bool headerOnly = false);
  // Writes the skin as UTF-8, replacing the file only when the whole text
  // was written. False with a reason when it was not.
  bool save_file(const QString& path, QString* errorMessage = nullptr) const;
  bool load_texture(const QString& path);
  // The preview rectangle of the texture, loaded on demand.
  QImage preview_image();

  // The skin folders, in search order: the program's, then the user's.
  static QStringList skin_folders();
  // Skin files named "Orvato_" + width + "X" + height + ".xml" in the skin
  // folders, by absolute path.
  static QMap<QString, QSize> screen_candidates();
  // The candidate nearest to the screen that fits on it; else the one
  // smallest in both dimensions; else empty.
  static QString choose_for_screen(QSize screen);
  // Loads the chosen candidate for the primary screen (or the given one);
  // true only when a skin was loaded.
  bool load_for_screen();
  bool load_for_screen(QSize screen);
  // The last skin used, else the one for the screen, else any skin file
  // that loads with a texture.
  void load_default();

  // Tree operations. A node never moves into its own subtree.
  skin_node* root() { return &m_root; }
  const skin_node* root() const { return &m_root; }
  skin_node* add_child(int kind, skin_node* parent);
  skin_node* move_node(skin_node* node, skin_node* newParent, bool atEnd);
  skin_node* copy_node(const skin_node* node, skin_node* newParent);
  void remove_node(skin_node* node);

  // Nests the elements of a flat skin under the panels and groups their
  // attributes name.
  void resolve_references();

  const std::vector<skin_reference>& references() const { return m_references; }
  const std::vector<skin_reference>& group_registry() const { return m_groups; }
  const QImage* image() const { return m_image.get(); }
  const QDomDocument& document() const { return m_document; }

  // The root's attributes.
  QString title;
  QString texture;  // file name relative to the skin file's folder
  QString author;
  QString file_path;
  QString texture_path;  // empty when the texture was not found
  int version = 0;
  int design_width = 500;
  int design_height = 300;
  bool resizable = true;
  bool no_texture_image = false;  // record the texture's path, do not decode it
  QRect preview_rect;
  QColor deck1_default_color;
  QColor deck2_default_color;

  static std::span<const field<skin>> fields();

 signals:
  void changed();
  void image_changed();

 private:
  void clear_tree();
  void read_children(skin_node* node, const QDomElement& element, int depth);
  void read_element(int kind, skin_node* parent, const QDomElement& element);
  QDomElement write_node(QDomDocument& document, const skin_node* node) const;
  bool place_in_panel(const skin_reference& reference);
  void place_in_group(const skin_reference& reference, skin_node* target);
  void forget_subtree(const skin_node* node);
  void publish_deck_colors() const;

  skin_node m_root;
  std::unique_ptr<QImage> m_image;
  QDomDocument m_document;
  bool m_loading = false;
  std::vector<skin_reference> m_groups;
  std::vector<skin_reference> m_references;
};

}  // namespace dj::model
