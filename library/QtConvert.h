#pragma once
// TRect (right and bottom exclusive) to and from QRect, at paint time only;
// the engine's Latin-1 texts to and from QString.
#include <QByteArray>
#include <QFont>
#include <QRect>
#include <QString>
#include <string>

#include "platform/Rect.h"

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

inline TRect ToTRect(const QRect& r) {
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Windows font names on Debian's fonts: "MS Sans Serif" and "Arial" are
// Liberation Sans, "Courier New" Liberation Mono; others stay as named.
inline QString MapFontFamily(const QString& name) {
  if (name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
      name.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("Liberation Sans");
  if (name.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Mono");
  return name;
}

// The face every window is laid out in (the .ui files name it too): windows
// built in code take it, not the desktop's default.
inline QFont DesignFont() {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(8);
  return f;
}

inline QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

inline std::string FromLatin1(const QString& s) {
  const QByteArray b = s.toLatin1();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}
