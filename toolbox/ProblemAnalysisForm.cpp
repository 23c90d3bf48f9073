/*
 * Shows a summary of the problems found in the selected conversation, one memo for each direction.
 * Each time the window becomes active, FormActivate clears the display, runs the analysis in
 * problem mode and fills the memos. The counts don't come back as a return value: they are read
 * from the shared ProblemCounts after the run, so the order of reset, run and display matters. The
 * controls are built in code at fixed positions.
 */
#include "toolbox/ProblemAnalysisForm.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>

#include "app/Program.h"
#include "engine/Analyze.h"
#include "library/QtConvert.h"
#include "library/global/ScreenCentre.h"
#include "app/analysis/ProblemAnalysis.h"
#include "app/analysis/ToolboxSelection.h"

TProblemAnalysisForm* ProblemAnalysisForm = nullptr;

namespace {


QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(x, y, w, 16);
  // Plain text keeps Qt from reading names that contain angle brackets as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, int y) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QString::fromLatin1(name));
  memo->setGeometry(8, y, 353, 84);
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  return memo;
}

// Appends to what is there, so the memo must have been cleared by ResetDisplay or the lines of two
// runs would pile up.
void Fill(QPlainTextEdit* memo, const TProblemCounts& counts) {
  for (const std::string& line : ProblemSummaryLines(counts)) memo->appendPlainText(Latin1(line));
}

}  // namespace

TProblemAnalysisForm::TProblemAnalysisForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ProblemAnalysisForm"));
  setWindowTitle(QStringLiteral("Problem Analysis Summary"));
  setFont(DesignFont());
  // The layout is counted out for this size: the second memo starts at 188 and is 84 high, so it
  // ends at 272 of 274.
  setFixedSize(368, 274);
  MakeLabel(this, "Label9", QStringLiteral("Source:"), 8, 6, 80);
  Source = MakeLabel(this, "Source", QString(), 92, 6, 268);
  MakeLabel(this, "Label10", QStringLiteral("Destination:"), 8, 24, 80);
  Destination = MakeLabel(this, "Destination", QString(), 92, 24, 268);
  MakeLabel(this, "Label3", QStringLiteral("Protocol/App:"), 8, 42, 80);
  ProtocolApp = MakeLabel(this, "ProtocolApp", QString(), 92, 42, 268);
  MakeLabel(this, "Label1", QStringLiteral("Source to Destination Problem Summary"), 8, 64, 353);
  Memo1 = MakeMemo(this, "Memo1", 82);
  MakeLabel(this, "Label2", QStringLiteral("Destination to Source Problem Summary"), 8, 170, 353);
  Memo2 = MakeMemo(this, "Memo2", 188);
  FormCreate();
}

void TProblemAnalysisForm::FormCreate() { ResetDisplay(); }

void TProblemAnalysisForm::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored, and must not move it.
  QWidget::showEvent(event);
  // It starts centred; after that it stays where the user puts it.
  if (event->spontaneous() || FCentred) return;
  FCentred = true;
  CentreOnScreen(this);
}

void TProblemAnalysisForm::ResetDisplay() {
  Memo1->clear();
  Memo2->clear();
  Source->setText(Latin1(SourceText));
  Destination->setText(Latin1(DestText));
  ProtocolApp->setText(Latin1(AppText));
}

void TProblemAnalysisForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // FActivating is needed because FormActivate may show and activate this window itself, which
  // would otherwise start another run from within the first.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FActivating) FormActivate();
}

void TProblemAnalysisForm::FormActivate() {
  FActivating = true;
  ResetDisplay();
  // The selection as it stands: the summary button hands nothing over.
  TAnalysisInput run = SelectedAnalysisInput();
  run.ProblemMode = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The returned result is dropped on purpose; DisplayResults needs only the counters.
  RunAnalysis(run);
  QApplication::restoreOverrideCursor();
  // If the toolbox was hidden it is shown first, and this window is then raised and activated
  // again so that it ends up in front. A toolbox that doesn't exist or is already visible is left
  // alone.
  if (QWidget* toolbox = ApplicationWindow(WindowNames::QuendarixToolboxForm); toolbox && !toolbox->isVisible()) {
    toolbox->show();
    show();
    raise();
    activateWindow();
  }
  DisplayResults();
  FActivating = false;
}

void TProblemAnalysisForm::DisplayResults() {
  // A failed analysis leaves the counters of the last pass as they are: the
  // summary reads them, not the analysis' figures.
  Fill(Memo1, ProblemCounts[pdSourceToDest]);
  Fill(Memo2, ProblemCounts[pdDestToSource]);
}
