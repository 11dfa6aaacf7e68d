#pragma once

// Qt's messages of the kinds asked for, caught for the lifetime of this
// object; the handler it took the place of comes back when it goes. One
// at a time: the lines are kept in one place for the whole process.

#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <initializer_list>

namespace dj::test {

class MessageCapture {
 public:
  explicit MessageCapture(std::initializer_list<QtMsgType> kinds) {
    s_kinds = kinds;
    s_lines.clear();
    m_previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
          if (s_kinds.contains(type)) s_lines << text;
        });
  }
  ~MessageCapture() { qInstallMessageHandler(m_previous); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  QStringList lines() const { return s_lines; }

 private:
  static inline QList<QtMsgType> s_kinds;
  static inline QStringList s_lines;
  QtMessageHandler m_previous;
};

}  // namespace dj::test
