#pragma once

#include <QString>
#include <array>

namespace dj::model {

class control;

// The element kinds of a skin file: kind number and tag, in kind order.
struct element_kind {
  int kind;
  const char* tag;
};

inline constexpr int kKindSkin = 14;
inline constexpr int kKindGroup = 13;
inline constexpr int kKindPanel = 12;

inline constexpr std::array<element_kind, 15> kElementKinds{{
    {0, "logo"},
    {1, "button"},
    {2, "slider"},
    {3, "slider2d"},
    {4, "browser"},
    {5, "rhythm"},
    {6, "songpos"},
    {7, "scratch"},
    {8, "textzone"},
    {9, "visual"},
    {10, "dropzone"},
    {11, "grabzone"},
    {12, "panel"},
    {13, "group"},
    {14, "skin"},
}};

// The kind whose tag equals `tag` exactly; -1 when none.
int kind_of_tag(const QString& tag);
// The tag of kinds 0..14; empty otherwise.
QString tag_of_kind(int kind);

// A new record (reference count 1) for kinds 0..13; null for any other.
control* element_factory(int kind);

}  // namespace dj::model
