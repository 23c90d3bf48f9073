#pragma once
// TRect (right and bottom exclusive) to and from QRect, at paint time only.
#include <QRect>

#include "platform/Rect.h"

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

inline TRect ToTRect(const QRect& r) {
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
