#pragma once

#include <QString>
#include <QtGlobal>

namespace dj {

// "1.00KB", "3.50MB", "5.00GB" or "512 bytes".
QString size_to_string(quint64 bytes);

// "0:07", "2:03", "1:02:03" for a non-negative number of seconds.
QString time_to_string(int seconds);

// A file location from an imported playlist with its percent escapes decoded
// once, as UTF-8 ("%20" a blank, "%C3%A9" an e with acute accent, "%2520" the
// text "%20"). A "%" not followed by two hexadecimal digits stays as it is.
QString unescape_location(const QString& location);

// Texts stored as Latin-1 were almost always written as Windows-1252: the
// C1 range holds its punctuation, the euro sign first. The five bytes the
// code page leaves unassigned keep their code point.
QString windows1252(QString text);
// Bytes read as Windows-1252, one character each.
QString windows1252(const QByteArray& bytes);

}  // namespace dj
