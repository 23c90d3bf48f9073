/*
 * Measures the texts of a window's visible controls in their own fonts and compares them with the
 * room the control, or the style that draws it, leaves. Faults checks the window's font, then lets
 * a TFitCheck walk the descendants, choose a measuring method by widget class and collect misfits
 * through Need. ExpectTextsFit turns the collected lines into test failures once the window is
 * laid out. For a modal dialog the check runs from a timer, because the call that opens the dialog
 * does not return until it closes.
 */
#include "TextFitCheck.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "library/OrvoPanels.h"
#include "library/SuperStringGrid.h"
#include "library/TextBox.h"

namespace textfit {
namespace {

QString Shown(QString text) {
  // A single "&" marks the mnemonic and is not drawn; "&&" draws one.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  // The placeholder keeps doubled ones out of this removal: "Cut && &Paste" ends as "Cut & Paste".
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The widest single line counts, as horizontalAdvance does not break at newlines itself; an empty
// text gives 0.
int LinesWidth(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

// What does not fit, one line per text, named by the control.
class TFitCheck {
 public:
  std::vector<std::string> Faults;

  void Window(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // isVisibleTo asks whether w would show if the window did, so controls on a tab page that is
      // not current are passed over.
      if (!w->isVisibleTo(window) || OwnedByQt(w)) continue;
      Control(w);
    }
  }

 private:

  void Fault(QWidget* w, const QString& text, const QString& what) {
    Faults.push_back((w->window()->objectName() + QLatin1Char('/') + w->objectName() + QStringLiteral(" (") +
                      QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(") \"") + text +
                      QStringLiteral("\": ") + what)
                         .toStdString());
  }
  // An exact fit passes: 40 px needed in 40 is no fault, 41 is.
  void Need(QWidget* w, const QString& text, int needed, int has, const char* dimension) {
    if (needed > has)
      Fault(w, text, QStringLiteral("%1 needs %2 px, has %3").arg(QLatin1String(dimension)).arg(needed).arg(has));
  }

  // qobject_cast accepts subclasses too and the first match decides, so the order matters for a
  // class that fits two lines. A widget of no listed class goes unmeasured.
  void Control(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return Label(l);
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) return Indicator(static_cast<QAbstractButton*>(w));
    if (auto* b = qobject_cast<QPushButton*>(w)) return PushButton(b);
    if (auto* b = qobject_cast<QToolButton*>(w)) return ToolButton(b);
    if (auto* g = qobject_cast<QGroupBox*>(w)) return GroupBox(g);
    if (auto* t = qobject_cast<TTextBox*>(w)) return TextBox(t);
    if (auto* p = qobject_cast<TOrvoCustomPanel*>(w)) return Panel(p);
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return Memo(m);
    if (auto* c = qobject_cast<QComboBox*>(w)) return Combo(c);
    if (auto* g = qobject_cast<TSuperStringGrid*>(w)) return Grid(g);
    if (auto* l = qobject_cast<QListWidget*>(w)) return List(l);
  }

  void Label(QLabel* l) {
    // Rich text is left out, since its markup would be measured as if it were drawn.
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return;
    // QLabel treats "&" as a mnemonic only when it has a buddy; otherwise the character is drawn
    // and has to be counted.
    const QString text = l->buddy() ? Shown(l->text()) : l->text();
    const QFontMetrics fm(l->font());
    const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
      // The width is fixed and the height practically open, so the wrapped text shows how much
      // height it takes.
      const QRect needed = fm.boundingRect(QRect(0, 0, r.width(), 100000), Qt::TextWordWrap, text);
      Need(l, text, needed.height(), r.height(), "height");
      return;
    }
    Need(l, text, LinesWidth(fm, text), r.width(), "width");
    // Two newlines make three lines: at a font height of 13 the label needs 39 px.
    Need(l, text, fm.height() * int(text.count(QLatin1Char('\n')) + 1), r.height(), "height");
  }

  void Indicator(QAbstractButton* b) {
    if (b->text().isEmpty()) return;
    // Qt keeps initStyleOption protected in its widgets, so here and in the methods below the
    // option is filled by hand with what the style needs to work out the same rectangles as when
    // painting.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    const QRect contents =
        b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
    const QFontMetrics fm(b->font());
    Need(b, Shown(b->text()), fm.horizontalAdvance(Shown(b->text())), contents.width(), "width");
    // The height is held against the whole button, while the width has only the contents beside
    // the indicator.
    Need(b, Shown(b->text()), fm.height(), b->height(), "height");
  }

  void PushButton(QPushButton* b) {
    if (b->text().isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const QFontMetrics fm(b->font());
    // The icon and the 4 px gap after it share the contents with the text: a 16 px icon takes 20.
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    Need(b, Shown(b->text()), fm.horizontalAdvance(Shown(b->text())) + icon, contents.width(), "width");
    Need(b, Shown(b->text()), fm.height(), contents.height(), "height");
  }

  void ToolButton(QToolButton* b) {
    // An icon-only button draws no text, and one that follows the style is taken as icon-only when
    // it has an icon.
    if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly ||
        (b->toolButtonStyle() == Qt::ToolButtonFollowStyle && !b->icon().isNull()))
      return;
    const QFontMetrics fm(b->font());
    // The style's bevel and margin on each side.
    const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
    Need(b, Shown(b->text()), fm.horizontalAdvance(Shown(b->text())) + margin, b->width(), "width");
  }

  void GroupBox(QGroupBox* g) {
    if (g->title().isEmpty()) return;
    const QFontMetrics fm(g->font());
    // The title starts at the frame's indent and must end inside the box.
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.lineWidth = 1;
    opt.textAlignment = g->alignment();
    // Only the label's left edge is used: a title starting at 8 and 50 px wide needs a box 58
    // wide.
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    Need(g, Shown(g->title()), label.left() + fm.horizontalAdvance(Shown(g->title())), g->width(), "width");
  }

  void TextBox(TTextBox* t) {
    if (t->Caption().isEmpty()) return;
    const QFontMetrics fm(t->font());
    const int inset = t->CaptionInset();
    // The inset comes off both sides: a box 80 wide with an inset of 3 leaves 74. A wrapping
    // caption has no width check, and the height asks for one line either way.
    if (!t->WordWrap()) Need(t, t->Caption(), LinesWidth(fm, t->Caption()), t->width() - 2 * inset, "width");
    Need(t, t->Caption(), fm.height(), t->height() - 2 * inset, "height");
  }

  void Panel(TOrvoCustomPanel* p) {
    if (p->Caption().isEmpty()) return;
    const QFontMetrics fm(p->font());
    const TRect r = p->GetCaptionRect();
    // A caption rectangle from 10 to 110 with a padding of 4 leaves 92 px; the height is not
    // compared.
    Need(p, p->Caption(), LinesWidth(fm, p->Caption()), r.Right - r.Left - 2 * p->CaptionPadding(), "width");
  }

  void Memo(QPlainTextEdit* m) {
    const QFontMetrics fm(m->font());
    const int margin = int(m->document()->documentMargin());
    const int width = m->viewport()->width() - 2 * margin;
    // Starts with the top and bottom margin: with a margin of 4, three unwrapped lines of 13 px
    // come to 8 + 39 = 47.
    int height = 2 * margin;
    for (QTextBlock b = m->document()->begin(); b.isValid(); b = b.next()) {
      const QString line = b.text();
      if (m->lineWrapMode() == QPlainTextEdit::NoWrap) {
        // With a visible bar a long line can be scrolled to, so its width is no fault then.
        if (!m->horizontalScrollBar()->isVisible()) Need(m, line, fm.horizontalAdvance(line), width, "width");
        height += fm.lineSpacing();
      } else {
        // An empty paragraph still takes up a line, so a space is measured in its place. The max
        // keeps the rectangle valid when the viewport is narrower than its margins.
        height += fm.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, line.isEmpty() ? QStringLiteral(" ") : line).height();
      }
    }
    // A memo that cannot scroll shows all of its lines.
    if (!m->verticalScrollBar()->isVisible())
      Need(m, m->toPlainText().section(QLatin1Char('\n'), -1), height, m->viewport()->height(), "height");
  }

  // A drop-down list shows any of its items in its field once chosen.
  void Combo(QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const QFontMetrics fm(c->font());
    // The style draws the chosen text one pixel in from either side of the field.
    const int room = field.width() - 2;
    // A field 82 px wide leaves 80, so an item of 81 is reported even if it is not the current
    // one.
    for (int i = 0; i < c->count(); ++i)
      Need(c, c->itemText(i), fm.horizontalAdvance(c->itemText(i)), room, "width");
  }

  // A list item's text shows whole in the list's width, without scrolling
  // sideways (with uniform item sizes every item gets the first one's width).
  void List(QListWidget* l) {
    const QFontMetrics fm(l->font());
    // Qt's common style sets an item's text in by this much on either side, so a 60 px text with a
    // margin of 3 needs 66.
    const int margin = l->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, l) + 1;
    for (int i = 0; i < l->count(); ++i) {
      QListWidgetItem* item = l->item(i);
      if (item->isHidden() || item->text().isEmpty()) continue;
      QStyleOptionViewItem opt;
      opt.initFrom(l);
      opt.rect = l->visualItemRect(item);
      // An item's rectangle can reach past the viewport; what lies beyond its edge would show only
      // after scrolling, so it does not count as room.
      opt.rect.setRight(std::min(opt.rect.right(), l->viewport()->rect().right()));
      opt.text = item->text();
      opt.font = l->font();
      opt.features = QStyleOptionViewItem::HasDisplay;
      // The check box takes its width from the text, so the style has to know of it before it
      // gives the text's rectangle.
      if (item->flags() & Qt::ItemIsUserCheckable) {
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = item->checkState();
      }
      const QRect text = l->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, l);
      Need(l, item->text(), fm.horizontalAdvance(item->text()) + 2 * margin, text.width(), "width");
    }
  }

  // Grid cells are drawn 2 pixels in from either side of the cell, which
  // ends before the grid line.
  void Grid(TSuperStringGrid* g) {
    const int gridLine = g->showGrid() ? 1 : 0;
    for (int c = 0; c < g->ColCount(); ++c) {
      // A column without width shows nothing and is treated as hidden.
      if (g->ColWidths(c) <= 0) continue;
      int widest = 0;
      QString widestText;
      // A longer grid is judged by its first 5000 rows, fixed ones included.
      for (int r = 0; r < std::min(g->RowCount(), 5000); ++r) {
        const QString& text = g->Cells(c, r);
        if (text.isEmpty()) continue;
        const bool fixed = c < g->FixedCols() || r < g->FixedRows();
        QFont f = fixed ? g->FixedFont() : g->font();
        QColor color;
        // The callback may change the font for this cell alone; f is made anew for each cell, so a
        // change does not carry over. The color is passed because the callback takes one and is
        // not used here.
        if (g->OnGetCellFont) g->OnGetCellFont(g, f, color, c, r);
        // A 50 px text needs 54 in a fixed cell and 55 in an ordinary one when grid lines are
        // shown.
        const int w = QFontMetrics(f).horizontalAdvance(text) + 4 + (fixed ? 0 : gridLine);
        if (w > widest) widest = w, widestText = text;
      }
      // At most one fault per column, for its widest text; a column of empty cells needs 0 and
      // passes.
      Need(g, QStringLiteral("column %1: %2").arg(c).arg(widestText), widest, g->ColWidths(c), "width");
    }
  }
};

}  // namespace

// Parts Qt builds and sizes itself: tab bars, scroll areas' bars, the combo
// box's own editor and popup, chart internals.
bool OwnedByQt(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    // Content of a scroll area is the window's own as far as this area goes, but the climb
    // continues, since a combo box or another area further up may still own it. The area's bars
    // and viewport fail this test and are caught below.
    if (auto* s = qobject_cast<const QScrollArea*>(p); s && s->widget() && (s->widget() == w || s->widget()->isAncestorOf(w)))
      continue;
    if (qobject_cast<const QTabBar*>(p) || qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p))
      return true;
  }
  return false;
}

std::vector<std::string> Faults(QWidget* window) {
  TFitCheck check;
  // Texts fit in the face the window was laid out for, the one every
  // window has, not in the desktop's default.
  const QFont f = window->font();
  // family() is the name asked for, not the face the system found for it. A font sized in pixels
  // has a pointSize of -1 and is reported too.
  if (f.family() != QLatin1String(kDesignFamily) || f.pointSize() != kDesignPoints)
    check.Faults.push_back((window->objectName() + QStringLiteral(" is in %1 %2 pt, not the windows' %3 %4 pt")
                                                       .arg(f.family())
                                                       .arg(f.pointSize())
                                                       .arg(QLatin1String(kDesignFamily))
                                                       .arg(kDesignPoints))
                               .toStdString());
  check.Window(window);
  return check.Faults;
}

void ExpectTextsFit(QWidget* window) {
  // A failed ASSERT leaves only this function, so WhileShownModally still goes on to close its
  // dialog.
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(20);  // layouts and the grids' fitting run from the loop
  for (const std::string& fault : Faults(window)) ADD_FAILURE() << fault;
}

void ExpectModalTextsFit(QDialog* dialog, const std::function<void()>& open) {
  WhileShownModally(dialog, open, [dialog] { ExpectTextsFit(dialog); });
}

void WhileShownModally(QDialog* dialog, const std::function<void()>& open, const std::function<void()>& check) {
  ASSERT_NE(dialog, nullptr);
  bool checked = false;
  QTimer poll;
  poll.setInterval(10);
  // The lambda refers to locals of this function; poll is destroyed before checked and stops with
  // it, so no tick comes after they are gone.
  QObject::connect(&poll, &QTimer::timeout, dialog, [&] {
    if (checked || !dialog->isVisible()) return;
    // Set, and the timer stopped, before check runs: check may run the event loop itself, as
    // ExpectTextsFit does, and a further tick would start it a second time.
    checked = true;
    poll.stop();
    check();
    // Ends the dialog's loop so that open can return; without it the test would hang.
    dialog->reject();
  });
  // Started before open, whose modal loop delivers the ticks.
  poll.start();
  open();
  EXPECT_TRUE(checked) << "the dialog was not shown";
}

}  // namespace textfit
