#include "ReachCheck.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <utility>

#include "TextFitCheck.h"
#include "WindowWaits.h"
#include "library/OrvoPanels.h"
#include "library/TextBox.h"

namespace reach {
namespace {

// What the user sees, reads or works: buttons, lists, edits, sliders,
// texts, value boxes, group boxes, and whatever takes the keyboard.
bool Control(const QWidget* w) {
  if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
      qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
      qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
      qobject_cast<const QGroupBox*>(w) || qobject_cast<const TTextBox*>(w) ||
      qobject_cast<const TOrvoCustomPanel*>(w))
    return true;
  if (const auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty() || !l->pixmap().isNull();
  return (w->focusPolicy() & Qt::TabFocus) != 0;
}

// The scroll area whose content w is.
QScrollArea* HeldBy(const QWidget* w) {
  QWidget* viewport = w->parentWidget();
  auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
  return area && area->widget() == w ? area : nullptr;
}

std::string Name(const QWidget* w) {
  return (w->objectName() + QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className()) +
          QLatin1Char(')'))
      .toStdString();
}

std::string Where(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// A control a parent trims by a few pixels (a group box's edge over a
// button's border, a check box wider than its text) is still there to use.
constexpr int kTrim = 4;

bool Holds(const QRect& outer, const QRect& inner) {
  return outer.adjusted(-kTrim, -kTrim, kTrim, kTrim).contains(inner);
}

}  // namespace

std::vector<std::string> Unreachable(QWidget* window) {
  std::vector<std::string> faults;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || textfit::OwnedByQt(w) || !Control(w)) continue;
    if (w->width() <= 0 || w->height() <= 0) {
      faults.push_back(Name(w) + " has no size");
      continue;
    }
    // Up from the control, its rectangle in each parent's coordinates; a
    // scroll area's content is reached anywhere inside it.
    QRect r = w->rect();
    for (QWidget* at = w; at != window;) {
      if (QScrollArea* area = HeldBy(at)) {
        if (!Holds(at->rect(), r))
          faults.push_back(Name(w) + " at " + Where(r) + " is cut off by the edge of " + Name(at));
        r = area->rect();
        at = area;
        continue;
      }
      QWidget* parent = at->parentWidget();
      r.translate(at->pos());
      if (!Holds(parent->rect(), r)) {
        faults.push_back(Name(w) + " at " + Where(r) + " is cut off by the edge of " + Name(parent) + ", " +
                         Where(parent->rect()));
        break;
      }
      at = parent;
    }
  }
  for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
    const QWidget* content = area->widget();
    if (!area->isVisibleTo(window) || !content) continue;
    const QSize view = area->viewport()->size();
    if (content->width() > view.width() && !area->horizontalScrollBar()->isVisible())
      faults.push_back(Name(area) + " is narrower than its content and has no bar to scroll it");
    if (content->height() > view.height() && !area->verticalScrollBar()->isVisible())
      faults.push_back(Name(area) + " is lower than its content and has no bar to scroll it");
  }
  return faults;
}

std::vector<std::string> UnreachableOnAnyPage(QWidget* window) {
  std::vector<std::string> faults = Unreachable(window);
  for (QTabWidget* pages : window->findChildren<QTabWidget*>()) {
    if (!pages->isVisibleTo(window)) continue;
    const int shown = pages->currentIndex();
    for (int i = 0; i < pages->count(); ++i) {
      if (i == shown) continue;
      pages->setCurrentIndex(i);
      windowwait::LayOutNow();  // the page's layout runs from the loop
      for (std::string& fault : Unreachable(window))
        faults.push_back(pages->tabText(i).toStdString() + ": " + std::move(fault));
    }
    pages->setCurrentIndex(shown);
  }
  return faults;
}

}  // namespace reach
