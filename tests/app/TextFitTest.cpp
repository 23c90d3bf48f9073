// Every text of every built window shows whole in the font it is drawn
// with: captions, labels, check boxes, radio buttons, buttons, value boxes,
// memo lines, drop-down texts and grid cells, with a trace loaded.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/About.h"
#include "app/ChartProperties.h"
#include "app/ErrorInformation.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/Progress.h"
#include "app/Splash.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "engine/CommonData.h"
#include "engine/PortsForm.h"
#include "engine/ProcessTraceForm.h"
#include "engine/Trace.h"
#include "library/OrvoPanels.h"
#include "library/SuperStringGrid.h"
#include "library/TextBox.h"

namespace {

QString Shown(QString text) {
  // A single "&" marks the mnemonic and is not drawn; "&&" draws one.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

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
      if (!w->isVisibleTo(window) || Internal(w)) continue;
      Control(w);
    }
  }

 private:
  // Parts Qt builds and sizes itself (tab bars, scroll areas' bars, the
  // combo box's own editor and popup, chart internals).
  static bool Internal(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (qobject_cast<QTabBar*>(p) || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractScrollArea*>(p))
        return true;
    return false;
  }

  void Fault(QWidget* w, const QString& text, const QString& what) {
    Faults.push_back((w->window()->objectName() + QLatin1Char('/') + w->objectName() + QStringLiteral(" (") +
                      QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(") \"") + text +
                      QStringLiteral("\": ") + what)
                         .toStdString());
  }
  void Need(QWidget* w, const QString& text, int needed, int has, const char* dimension) {
    if (needed > has)
      Fault(w, text, QStringLiteral("%1 needs %2 px, has %3").arg(QLatin1String(dimension)).arg(needed).arg(has));
  }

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
  }

  void Label(QLabel* l) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return;
    const QString text = l->buddy() ? Shown(l->text()) : l->text();
    const QFontMetrics fm(l->font());
    const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
      const QRect needed = fm.boundingRect(QRect(0, 0, r.width(), 100000), Qt::TextWordWrap, text);
      Need(l, text, needed.height(), r.height(), "height");
      return;
    }
    Need(l, text, LinesWidth(fm, text), r.width(), "width");
    Need(l, text, fm.height() * int(text.count(QLatin1Char('\n')) + 1), r.height(), "height");
  }

  void Indicator(QAbstractButton* b) {
    if (b->text().isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    const QRect contents =
        b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
    const QFontMetrics fm(b->font());
    Need(b, Shown(b->text()), fm.horizontalAdvance(Shown(b->text())), contents.width(), "width");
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
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    Need(b, Shown(b->text()), fm.horizontalAdvance(Shown(b->text())) + icon, contents.width(), "width");
    Need(b, Shown(b->text()), fm.height(), contents.height(), "height");
  }

  void ToolButton(QToolButton* b) {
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
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    Need(g, Shown(g->title()), label.left() + fm.horizontalAdvance(Shown(g->title())), g->width(), "width");
  }

  void TextBox(TTextBox* t) {
    if (t->Caption().isEmpty()) return;
    const QFontMetrics fm(t->font());
    const int inset = t->CaptionInset();
    if (!t->WordWrap()) Need(t, t->Caption(), LinesWidth(fm, t->Caption()), t->width() - 2 * inset, "width");
    Need(t, t->Caption(), fm.height(), t->height() - 2 * inset, "height");
  }

  void Panel(TOrvoCustomPanel* p) {
    if (p->Caption().isEmpty()) return;
    const QFontMetrics fm(p->font());
    const TRect r = p->GetCaptionRect();
    Need(p, p->Caption(), LinesWidth(fm, p->Caption()), r.Right - r.Left - 2 * p->CaptionPadding(), "width");
  }

  void Memo(QPlainTextEdit* m) {
    const QFontMetrics fm(m->font());
    const int margin = int(m->document()->documentMargin());
    const int width = m->viewport()->width() - 2 * margin;
    int height = 2 * margin;
    for (QTextBlock b = m->document()->begin(); b.isValid(); b = b.next()) {
      const QString line = b.text();
      if (m->lineWrapMode() == QPlainTextEdit::NoWrap) {
        if (!m->horizontalScrollBar()->isVisible()) Need(m, line, fm.horizontalAdvance(line), width, "width");
        height += fm.lineSpacing();
      } else {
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
    for (int i = 0; i < c->count(); ++i)
      Need(c, c->itemText(i), fm.horizontalAdvance(c->itemText(i)), field.width(), "width");
  }

  // Grid cells are drawn 2 pixels in from either side of the cell, which
  // ends before the grid line.
  void Grid(TSuperStringGrid* g) {
    const int gridLine = g->showGrid() ? 1 : 0;
    for (int c = 0; c < g->ColCount(); ++c) {
      if (g->ColWidths(c) <= 0) continue;
      int widest = 0;
      QString widestText;
      for (int r = 0; r < std::min(g->RowCount(), 5000); ++r) {
        const QString& text = g->Cells(c, r);
        if (text.isEmpty()) continue;
        const bool fixed = c < g->FixedCols() || r < g->FixedRows();
        QFont f = fixed ? g->FixedFont() : g->font();
        QColor color;
        if (g->OnGetCellFont) g->OnGetCellFont(g, f, color, c, r);
        const int w = QFontMetrics(f).horizontalAdvance(text) + 4 + (fixed ? 0 : gridLine);
        if (w > widest) widest = w, widestText = text;
      }
      Need(g, QStringLiteral("column %1: %2").arg(c).arg(widestText), widest, g->ColWidths(c), "width");
    }
  }
};

struct TWindowRow {
  const char* Name;
  const char* Trace;            // the trace loaded before the window opens
  std::function<QWidget*()> Show;  // shows the window (never modally)
};

QWidget* MainPage(const char* page, const char* subPage = nullptr) {
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  pages->setCurrentWidget(MainForm->findChild<QWidget*>(QString::fromLatin1(page)));
  if (subPage) {
    auto* sub = MainForm->findChild<QTabWidget*>(QStringLiteral("DLCTokenRingPageControl"));
    sub->setCurrentWidget(MainForm->findChild<QWidget*>(QString::fromLatin1(subPage)));
  }
  return MainForm;
}

QWidget* Dialog(QWidget* w) {
  w->show();
  return w;
}

const char* const kEthernet = "resources/sample/sample.snoop";
const char* const kTokenRing = "tests/data/tokenring/ring.snoop";

// One row per window (and per page of the main window); a new window needs
// one row here.
const std::vector<TWindowRow>& WindowRows() {
  static const std::vector<TWindowRow> rows = {
      {"File Summary", kEthernet, [] { return MainPage("FileSummaryTabSheet"); }},
      {"Client/Server Expert", kEthernet, [] { return MainPage("ClientServerTabSheet"); }},
      {"DLC Error Expert, Ethernet", kEthernet, [] { return MainPage("DLCTabSheet"); }},
      {"Frame Size Chart", kEthernet, [] { return MainPage("PacketSizeTabSheet"); }},
      {"Protocol Chart", kEthernet, [] { return MainPage("ProtoChartTabSheet"); }},
      {"Protocol Table", kEthernet, [] { return MainPage("ProtocolTableTabSheet"); }},
      {"File Summary, Token Ring", kTokenRing, [] { return MainPage("FileSummaryTabSheet"); }},
      {"Client/Server Expert, Token Ring", kTokenRing, [] { return MainPage("ClientServerTabSheet"); }},
      {"Ring Map", kTokenRing, [] { return MainPage("DLCTabSheet", "RingMap"); }},
      {"Ring Map, station errors", kTokenRing,
       [] {
         MainPage("DLCTabSheet", "RingMap");
         for (QRadioButton* b : MainForm->findChildren<QRadioButton*>())
           if (b->text() == "Station Errors") b->click();
         return MainForm;
       }},
      {"Soft Error Summary", kTokenRing, [] { return MainPage("DLCTabSheet", "Statistics"); }},
      {"Protocol Table, Token Ring", kTokenRing, [] { return MainPage("ProtocolTableTabSheet"); }},
      {"About", kEthernet, [] { return Dialog(AboutForm); }},
      {"System Information", kEthernet, [] { return Dialog(SystemInformationForm); }},
      {"Technical Support", kEthernet, [] { return Dialog(TechnicalSupportForm); }},
      {"Error Information", kEthernet,
       [] {
         const std::string message = "Floating point division by zero";
         ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo1"))
             ->setText(TErrorInformationForm::FirstLine("EZeroDivide", TErrorInformationForm::ModuleName(),
                                                        reinterpret_cast<const void*>(0x0040A1B2)));
         ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo2"))
             ->setText(TErrorInformationForm::SecondLine(&message));
         return Dialog(ErrorInformationForm);
       }},
      {"Chart Properties", kEthernet, [] { return Dialog(ChartPropertiesForm); }},
      {"Analyzing...", kEthernet,
       [] {
         Progress->findChild<QLabel*>(QStringLiteral("Label2"))->setText(QString::fromStdString(FormatCount(65535)));
         return Dialog(Progress);
       }},
      {"Reading progress", kEthernet, [] { return Dialog(ProcessTraceFileForm); }},
      {"Server Ports", kEthernet, [] { return Dialog(ServerPorts); }},
      {"Splash", kEthernet,
       [] {
         static TSplashForm* splash = nullptr;
         delete splash;
         splash = new TSplashForm;
         return Dialog(splash);
       }},
  };
  return rows;
}

TEST(TextFitTest, EveryTextOfEveryWindowShowsWholeInItsFont) {
  apptest::ResetProgramState();
  TraceFileName.clear();
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  MainForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  std::string loaded;
  for (const TWindowRow& row : WindowRows()) {
    SCOPED_TRACE(row.Name);
    if (loaded != row.Trace) {
      apptest::ShownBoxes().clear();
      TraceFileName = testenv::DataPath(std::string("../../") + row.Trace);
      MainForm->ProcessFile(MainForm);
      ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
      ASSERT_FALSE(MainForm->StatusPanel(1)->text().isEmpty());
      loaded = row.Trace;
    }
    QWidget* window = row.Show();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(20);  // layouts and the grids' fitting run from the loop
    TFitCheck check;
    check.Window(window);
    for (const std::string& fault : check.Faults) ADD_FAILURE() << fault;
    if (window != MainForm) window->hide();
  }
  DestroyWindows();
  TraceFileName.clear();
  apptest::ResetProgramState();
}

}  // namespace
