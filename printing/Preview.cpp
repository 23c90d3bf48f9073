/*
 * Shows one timeline page on a zoomable sheet and prints a range of pages with the same layout
 * code. FormActivate has the renderer draw the current page, puts it into Image1 and calls Zoom,
 * which sizes the paper and lets UpdatePaperImage draw the texts around it. PrintJob calls
 * UpdatePaperImage with the printer's painter instead, after setting the resolution and offsets it
 * reads. Both go through RenderTimelinePages, which admits one pass at a time. The page number on
 * a sheet comes from the global CurrentPage, which a print job borrows and puts back.
 */
#include "printing/Preview.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <algorithm>

#include "app/Placement.h"
#include "app/Program.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "library/global/ScreenCentre.h"
#include "library/QtConvert.h"
#include "library/TextBox.h"
#include "platform/EventPump.h"
#include "platform/Numbers.h"
#include "printing/PageRenderer.h"
#include "printing/PrintMessage.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "printing/PrintTarget.h"
#include "ui_PreviewForm.h"

double PageWidthInches = kSheetWidthInches;
double PageHeightInches = kSheetHeightInches;
// Counts from 1. It selects the page the preview renders and is also the number in the footer, so
// it must be set before CurrentPageTexts is called.
int64_t CurrentPage = 1;
// The page count of the preview's last pass, kept at 1 or more; it is the limit for the next-page
// button.
int64_t PreviewPageCount = 1;
// Both offsets must be 0 while the preview draws, since UpdatePaperImage hands them to the layout
// for the sheet as well as for the printer.
int PrinterOffsetX = 0;
int PrinterOffsetY = 0;
int ZoomMode = zmActualSize;
bool SnapZoom = true;
TPreviewForm* PreviewForm = nullptr;

namespace {

QDate Today() { return QDate::currentDate(); }

// True from the start of a paged pass until its guard has finished; page changes, button zooms and
// further passes are refused meanwhile.
bool PassRunning = false;

// Ends a paged pass however it ends.
class TPagedPassGuard {
 public:
  TPagedPassGuard() { PassRunning = true; }
  ~TPagedPassGuard() {
    // The renderer leaves paged mode while PassRunning is still true, so whatever this sets off
    // cannot start another pass. FBusy is released last, after this body.
    if (TTimelinePageRenderer* r = TimelinePageRenderer()) r->LeavePagedMode();
    PassRunning = false;
  }
  // A copy would end the same pass twice.
  TPagedPassGuard(const TPagedPassGuard&) = delete;
  TPagedPassGuard& operator=(const TPagedPassGuard&) = delete;

 private:
  TBusyGuard FBusy;  // nothing frees the trace while the pass walks it
};

// A page as big as the timeline area, white where the renderer drew
// nothing.
QImage PagePicture(const TPixelSize& size, const QImage* drawn) {
  QImage page(static_cast<int>(size.Width), static_cast<int>(size.Height), QImage::Format_RGB32);
  page.fill(Qt::white);
  if (drawn && !drawn->isNull()) {
    QPainter p(&page);
    // Drawn at its own size from the top left corner: a smaller picture leaves white to the right
    // and below, a larger one is cut off.
    p.drawImage(0, 0, *drawn);
  }
  return page;
}

// A missing window or box gives an empty text, so the conversation line keeps its label with
// nothing after it.
QString ComboText(QWidget* window, const char* name) {
  if (!window) return {};
  const auto* box = window->findChild<QComboBox*>(QLatin1String(name));
  return box ? box->currentText() : QString();
}

// Tool-bar pictures, drawn once: a page, a page with width arrows, "100",
// magnifiers with + and -, arrows, a cross.
QIcon ToolPicture(int index) {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.2));
  const auto page = [&] {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 3.5, 11, 17));
  };
  const auto lens = [&](bool plus) {
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QRectF(3.5, 3.5, 12, 12));
    p.setPen(QPen(Qt::black, 2.5));
    p.drawLine(QPointF(14, 14), QPointF(20.5, 20.5));
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
    if (plus) p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
  };
  switch (index) {
    case 0:  // fit
      page();
      p.drawLine(QPointF(9, 8), QPointF(15, 8));
      p.drawLine(QPointF(9, 12), QPointF(15, 12));
      p.drawLine(QPointF(9, 16), QPointF(13, 16));
      break;
    case 1:  // page width
      page();
      p.setPen(QPen(Qt::darkBlue, 1.5));
      p.drawLine(QPointF(2, 12), QPointF(22, 12));
      p.drawLine(QPointF(2, 12), QPointF(5, 9));
      p.drawLine(QPointF(2, 12), QPointF(5, 15));
      p.drawLine(QPointF(22, 12), QPointF(19, 9));
      p.drawLine(QPointF(22, 12), QPointF(19, 15));
      break;
    case 2: {  // 100 %
      QFont f(QStringLiteral("Liberation Sans"));
      f.setPixelSize(10);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("100"));
      break;
    }
    case 3:
      lens(true);
      break;
    case 4:
      lens(false);
      break;
    case 5:
    case 6: {  // previous, next
      QPainterPath path;
      const bool next = index == 6;
      // The two arrows mirror each other about x = 12: 8 becomes 16 and 17 becomes 7.
      path.moveTo(next ? 8 : 16, 5);
      path.lineTo(next ? 17 : 7, 12);
      path.lineTo(next ? 8 : 16, 19);
      path.closeSubpath();
      p.setBrush(Qt::darkGreen);
      p.drawPath(path);
      break;
    }
    default:  // close
      p.setPen(QPen(Qt::darkRed, 2.5));
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
  }
  return QIcon(pm);
}

}  // namespace

// CurrentPageTexts takes the date through this pointer, so another source can replace the clock.
// It is called without a check and must not be null.
QDate (*PrintDateSource)() = Today;

// The result is above zero even without a screen, so callers can divide by it.
int ScreenPixelsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int ppi = screen ? static_cast<int>(RoundHalfEven(screen->logicalDotsPerInchY())) : 96;
  return ppi > 0 ? ppi : 96;
}

bool PagedPassRunning() { return PassRunning; }

// False means that no pass ran and pageCount is untouched: no renderer, a pass already running, or
// an empty size. True says only that the pass ran, not that the sink got a page; a range past the
// end delivers none.
bool RenderTimelinePages(QObject* sender, int64_t first, int64_t last, const TPixelSize& size, bool preview,
                         const std::function<bool(int64_t, const QImage&)>& sink, int64_t& pageCount) {
  TTimelinePageRenderer* renderer = TimelinePageRenderer();
  if (!renderer || PassRunning || size.IsEmpty()) return false;
  // Taken before the renderer is called, so that paged mode and the flag are also cleared when the
  // renderer or the sink throws, as a refused printer page does.
  TPagedPassGuard guard;
  pageCount = renderer->RenderPages(sender, first, last, static_cast<int>(size.Width), static_cast<int>(size.Height),
                                    preview, sink);
  return true;
}

// Collects the texts anew from the windows and globals at each call, so every sheet shows the
// state at the moment it is drawn.
TPageTexts CurrentPageTexts() {
  TPageTexts t;
  t.Title = AppliedTitle;
  if (PrintSelectionForm2) {
    // Read as they are now, applied or not.
    t.IncludeFileName = PrintSelectionForm2->IncludeFileName();
    t.IncludePrintedOnDate = PrintSelectionForm2->IncludePrintedOnDate();
    t.IncludePageNumber = PrintSelectionForm2->IncludePageNumber();
  }
  std::string format;
  TraceFormatName(format);
  // Stays empty when the main window or its date box is not found; the file line then ends after
  // "dated".
  QString dated;
  if (QWidget* main = ApplicationWindow(WindowNames::MainForm))
    if (const auto* box = main->findChild<TTextBox*>(QStringLiteral("FileDateTextBox"))) dated = box->Caption();
  t.FileLine = QString::fromLatin1(format.c_str()) + QStringLiteral(" file ") +
               QString::fromLocal8Bit(TraceFileName.c_str()) + QStringLiteral(" dated ") + dated;
  QWidget* toolbox = ApplicationWindow(WindowNames::QuendarixToolboxForm);
  t.ConversationLine = QStringLiteral("Source: ") + ComboText(toolbox, "SourceBox") +
                       QStringLiteral("  Destination: ") + ComboText(toolbox, "TargetBox") +
                       QStringLiteral("  Protocol/App: ") + ComboText(toolbox, "AppBox");
  // Without a renderer the template stays empty, no sample is found in it, and the page gets no
  // column captions.
  if (TTimelinePageRenderer* r = TimelinePageRenderer()) t.ColumnTemplate = r->ColumnTemplate();
  t.Font = VisualizerFont;
  // The order must match the column numbers in the caption table of the page layout, where 5
  // stands for the two separate byte columns.
  const bool columns[6] = {ShowPacketNumber, ShowPacketSize,       ShowDeltaTime,
                           ShowCumTime,      ShowCumBytesTogether, ShowCumBytesSeparate};
  std::copy(std::begin(columns), std::end(columns), t.Columns);
  t.Today = PrintDateSource();
  t.Page = CurrentPage;
  return t;
}

// Stretches the picture to the rectangle. A print job relies on this: its pages are drawn at
// screen resolution and scaled to the printer's area here.
void DrawBitmapInRect(QPainter& painter, const TRect& r, const QImage& picture) {
  if (r.IsEmpty() || picture.isNull()) return;
  painter.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), picture);
}

TPreviewForm::TPreviewForm(QWidget* parent) : QWidget(parent), FUi(std::make_unique<Ui::PreviewForm>()) {
  setObjectName(QStringLiteral("PreviewForm"));
  FUi->setupUi(this);
  setWindowFlag(Qt::Window);
  AddButton("ZoomtoFitBtn", QStringLiteral("Zoom to Fit"), 0, &TPreviewForm::ZoomtoFitBtnClick);
  AddButton("PageWidthBtn", QStringLiteral("Page Width"), 1, &TPreviewForm::PageWidthBtnClick);
  AddButton("ActualSizeBtn", QStringLiteral("100%"), 2, &TPreviewForm::ActualSizeBtnClick);
  AddButton("ZoomInBtn", QStringLiteral("Zoom In"), 3, &TPreviewForm::ZoomInBtnClick);
  AddButton("ZoomOutBtn", QStringLiteral("Zoom Out"), 4, &TPreviewForm::ZoomOutBtnClick);
  FUi->ToolBar1->addSeparator();
  AddButton("ToolButton2", QStringLiteral("Previous Page"), 5, &TPreviewForm::ToolButton2Click);
  AddButton("ToolButton1", QStringLiteral("Next Page"), 6, &TPreviewForm::ToolButton1Click);
  FUi->ToolBar1->addSeparator();
  QToolButton* close = AddButton("CloseBtn", QStringLiteral("Close Preview"), 7, &TPreviewForm::CloseBtnClick);
  close->setText(QStringLiteral("&Close"));
  FUi->ScrollBox1->viewport()->setBackgroundRole(QPalette::Dark);
  // The timeline picture lies over the paper and would be hidden by it otherwise.
  FUi->Image1->raise();
  // Comes last because it restores the placement and clears the paper, which need the finished
  // widgets.
  FormCreate();
}

// The placement is saved here, while the window and its widgets still exist.
TPreviewForm::~TPreviewForm() { FormDestroy(); }

// Each handler gets its button as sender. Zoom tells a click from the form's own call by that.
QToolButton* TPreviewForm::AddButton(const char* name, const QString& hint, int picture,
                                     void (TPreviewForm::*handler)(QObject*)) {
  auto* b = new QToolButton(FUi->ToolBar1);
  b->setObjectName(QLatin1String(name));
  b->setAutoRaise(true);
  b->setFixedSize(33, 32);
  b->setIconSize(QSize(24, 24));
  b->setIcon(ToolPicture(picture));
  b->setToolTip(hint);
  b->setText(hint);
  FUi->ToolBar1->addWidget(b);
  connect(b, &QToolButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
  return b;
}

// The page, zoom and offset values are globals that outlive a form, so a new form sets them back.
// FPlaced records whether a stored place was found; ShowPreview centres the window if not.
void TPreviewForm::FormCreate() {
  CurrentPage = 1;
  FPlaced = RestoreFormPlacement(this, true);
  FUi->Paper->setPixmap(QPixmap());
  PageHeightInches = kSheetHeightInches;
  PageWidthInches = kSheetWidthInches;
  PrinterOffsetX = 0;
  PrinterOffsetY = 0;
  SnapZoom = true;
  ZoomMode = zmActualSize;
}

void TPreviewForm::FormDestroy() { SaveFormPlacement(this); }

void TPreviewForm::FormShow() { CurrentPage = 1; }

void TPreviewForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Set before the early return, so that any showing counts as placed and a later one keeps the
  // window where the user left it.
  FPlaced = true;
  // A spontaneous event comes from the window system, such as a restore after minimising, and must
  // not jump back to page 1. With FShowing set, ShowPreview does the two steps itself, and doing
  // them here too would render the page twice.
  if (event->spontaneous() || FShowing) return;
  FormShow();
  FormActivate();
}

bool TPreviewForm::event(QEvent* event) {
  // The base class handles the event first, so the window's own state is up to date when the page
  // is redrawn.
  const bool done = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) WindowActivated();
  return done;
}

void TPreviewForm::WindowActivated() {
  // An activation shows the page as it would print now: the dialog's
  // Include boxes count unapplied. Nothing else changes while the preview
  // is open without a showing of its own, which renders anyway.
  if (FShownIncludes != ShownIncludes()) FormActivate();
}

void TPreviewForm::ShowPreview() {
  if (isVisible()) {
    // Shown again: the current page anew, with the options as they are now;
    // a preview minimised behind the dialog comes back.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    // FormShow is left out here, so the preview stays on its current page.
    FormActivate();
  } else {
    // Within the screen, a smaller one too (a stored place is fitted as it
    // is read); the first showing without a stored place: centred on it.
    KeepFormOnScreen(this);
    if (!FPlaced) CentreOnScreen(this);
    FShowing = true;
    show();
    FShowing = false;
    FormShow();
    FormActivate();
  }
  raise();
  // The activation this causes finds the Include boxes as FormActivate just recorded them, so it
  // does not render again.
  activateWindow();
}

// Packs the three Include boxes into bits so that one comparison finds a change: file name and
// page number on with the date off give 1 + 4 = 5.
int TPreviewForm::ShownIncludes() {
  const TPageTexts t = CurrentPageTexts();
  return t.IncludeFileName | t.IncludePrintedOnDate << 1 | t.IncludePageNumber << 2;
}

void TPreviewForm::FormActivate() {
  // Recorded before rendering, so that an activation arriving during the pass sees no difference
  // and does not come back in here.
  FShownIncludes = ShownIncludes();
  const TPixelSize size = TimelineBitmapSize(ScreenPixelsPerInch(), AppliedMargins());
  if (size.IsEmpty()) {
    FTimeline = QImage();
  } else {
    bool delivered = false;
    int64_t count = PreviewPageCount;
    const bool ran = RenderTimelinePages(
        this, CurrentPage, CurrentPage, size, true,
        [&](int64_t page, const QImage& picture) {
          if (page == CurrentPage) {
            FTimeline = PagePicture(size, &picture);
            delivered = true;
          }
          // One page is enough. The pass still goes through the whole conversation, so the page
          // count is right.
          return false;
        },
        count);
    if (!ran && PassRunning) return;  // a pass runs already: keep what is shown
    // An empty timeline still counts as one page. Without a renderer the old count stays.
    if (ran) PreviewPageCount = std::max<int64_t>(1, count);
    if (!delivered) FTimeline = PagePicture(size, nullptr);  // past the end: a white page
  }
  FUi->Image1->setPixmap(FTimeline.isNull() ? QPixmap() : QPixmap::fromImage(FTimeline));
  // Off only for this call, which repeats the present zoom mode for the new picture instead of
  // following a click.
  SnapZoom = false;
  Zoom(ZoomMode, this);
  SnapZoom = true;
}

// ApplyZoom works out the new sheet from the measured widgets; this method stores the mode and
// applies the result. The mode is kept even if the size does not change, in which case the sheet
// is not redrawn.
void TPreviewForm::Zoom(int mode, QObject* sender) {
  // A print job lays its pages out at the printer's resolution, which a
  // new sheet size here would replace.
  if (PassRunning && sender != this) return;
  TZoomInput in;
  in.BoxWidth = FUi->ScrollBox1->width();
  in.BoxHeight = FUi->ScrollBox1->height();
  in.ToolBarHeight = FUi->ToolBar1->height();
  in.ScreenPpi = ScreenPixelsPerInch();
  in.PaperWidth = FUi->Paper->width();
  in.Snap = SnapZoom;
  const TZoomResult r = ApplyZoom(mode, in);
  ZoomMode = mode;
  if (!r.Changed) return;
  FUi->Paper->setGeometry(r.Left, r.Top, r.Width, r.Height);
  // Judged on the whole view: the bars the last size left there go again
  // when the new sheet fits.
  QScrollArea* box = FUi->ScrollBox1;
  const QSize view = box->maximumViewportSize();
  const int bar = box->verticalScrollBar()->sizeHint().width();
  const TPixelSize extent = PreviewScrollExtent(r.Left + r.Width, r.Top + r.Height, view.width(), view.height(), bar);
  box->widget()->resize(static_cast<int>(extent.Width), static_cast<int>(extent.Height));
  // A null painter selects the preview sheet.
  UpdatePaperImage(nullptr, r.Width, r.Height, sender);
}

// Draws the texts of one page, either on the printer or on a fresh sheet image. The printer branch
// uses the resolution PrintJob has stored; the preview branch works it out from the sheet's size
// and overwrites the stored one, so a job must not be interrupted by a preview drawing.
void TPreviewForm::UpdatePaperImage(QPainter* printer, int sheetWidth, int sheetHeight, QObject* sender) {
  (void)sender;
  const TPageMargins m = AppliedMargins();
  TPageDevice device;
  device.Printer = printer != nullptr;
  device.ScreenPpi = ScreenPixelsPerInch();
  device.OffsetX = PrinterOffsetX;
  device.OffsetY = PrinterOffsetY;
  device.SheetWidth = sheetWidth;
  const TPageTexts texts = CurrentPageTexts();
  if (printer) {
    device.PixelsPerInchX = FPixelsPerInchX;
    device.PixelsPerInchY = FPixelsPerInchY;
    // Saved and restored so that the pen and fonts of the texts do not carry over to the next
    // page.
    printer->save();
    printer->setPen(Qt::black);
    TPainterCanvas canvas(*printer);
    DrawPageTexts(canvas, device, m, texts);
    printer->restore();
    return;
  }
  FPixelsPerInchX = static_cast<int>(RoundHalfEven(sheetWidth / kSheetWidthInches));
  FPixelsPerInchY = static_cast<int>(RoundHalfEven(sheetHeight / kSheetHeightInches));
  device.PixelsPerInchX = FPixelsPerInchX;
  device.PixelsPerInchY = FPixelsPerInchY;
  const TRect over = PreviewTimelineRect(ToTRect(FUi->Paper->geometry()), FPixelsPerInchX, FPixelsPerInchY, m);
  // Margins that leave no room can give a negative size; it is cut to 0 and the picture is hidden.
  FUi->Image1->setGeometry(over.Left, over.Top, std::max(0, over.Width()), std::max(0, over.Height()));
  FUi->Image1->setVisible(!over.IsEmpty());
  // At least one pixel each way, because a painter cannot draw on an image of no size.
  FSheet = QImage(std::max(1, sheetWidth), std::max(1, sheetHeight), QImage::Format_RGB32);
  // Points on the sheet are screen points, scaled by the layout.
  const int dpm = static_cast<int>(RoundHalfEven(device.ScreenPpi / 0.0254));
  FSheet.setDotsPerMeterX(dpm);
  FSheet.setDotsPerMeterY(dpm);
  FSheet.fill(Qt::white);
  {
    // The block ends this painter before the sheet is turned into a pixmap.
    QPainter p(&FSheet);
    p.setPen(Qt::black);
    TPainterCanvas canvas(p);
    DrawPageTexts(canvas, device, m, texts);
  }
  FUi->Paper->setPixmap(QPixmap::fromImage(FSheet));
}

// These five pass their button on as sender, so Zoom ignores them during a paged pass.
void TPreviewForm::ZoomtoFitBtnClick(QObject* sender) { Zoom(zmFit, sender); }
void TPreviewForm::PageWidthBtnClick(QObject* sender) { Zoom(zmPageWidth, sender); }
void TPreviewForm::ActualSizeBtnClick(QObject* sender) { Zoom(zmActualSize, sender); }
void TPreviewForm::ZoomInBtnClick(QObject* sender) { Zoom(zmZoomIn, sender); }
void TPreviewForm::ZoomOutBtnClick(QObject* sender) { Zoom(zmZoomOut, sender); }

void TPreviewForm::ToolButton1Click(QObject*) {
  // Tested before the page changes, since a running print job uses CurrentPage for its footers.
  if (PassRunning || CurrentPage >= PreviewPageCount) return;
  ++CurrentPage;
  FormActivate();
}

void TPreviewForm::ToolButton2Click(QObject*) {
  if (PassRunning || CurrentPage < 2) return;
  --CurrentPage;
  FormActivate();
}

void TPreviewForm::CloseBtnClick(QObject*) { close(); }

// Does nothing while a pass runs or without a renderer. The margins are tested before a job is
// begun, so a page without room for the timeline costs no paper.
void TPreviewForm::PrintIt(QObject* sender, int64_t firstPage, int64_t lastPage) {
  if (PassRunning || !TimelinePageRenderer()) return;
  const TPageMargins m = AppliedMargins();
  const TPixelSize size = TimelineBitmapSize(ScreenPixelsPerInch(), m);
  if (size.IsEmpty()) {
    PrintMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant - Print Flarimond"),
                    QStringLiteral("The margins leave no room for the timeline on the page."), QMessageBox::Ok);
    return;
  }
  // PrintJob's guard has run by the time the handler is entered, so the notice appears after the
  // status window has closed. Other exceptions pass through.
  try {
    PrintJob(sender, firstPage, lastPage, size);
  } catch (const EPrinterError& e) {
    // The job has ended; a printer that refuses is a notice.
    PrintMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant - Print Flarimond"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
  }
}

void TPreviewForm::PrintJob(QObject* sender, int64_t firstPage, int64_t lastPage, const TPixelSize& size) {
  const TPageMargins m = AppliedMargins();
  std::unique_ptr<TPrintTarget> target = MakePrintTarget();
  // Fails before the guard exists, so a job that never began is not ended.
  if (!target->Begin()) throw EPrinterError(kJobNotStartedText);
  const int64_t savedPage = CurrentPage;
  // However the job ends: the job ended, the status window closed, the
  // page and the offsets as they were.
  struct TJobGuard {
    TPrintTarget& Target;
    int64_t SavedPage;
    // The target is declared before the guard and so outlives it, which makes the reference valid
    // here, also after an exception.
    ~TJobGuard() {
      Target.End();
      SendPrintStatus(psClose);
      CurrentPage = SavedPage;
      PrinterOffsetX = 0;
      PrinterOffsetY = 0;
    }
  } guard{*target, savedPage};

  // Changed only once the guard is in place, so a throw from here on still sets the offsets back.
  // The stored resolution is not put back; the next preview drawing works out its own.
  PrinterOffsetX = target->OffsetX();
  PrinterOffsetY = target->OffsetY();
  FPixelsPerInchX = target->PixelsPerInchX();
  FPixelsPerInchY = target->PixelsPerInchY();
  const int w = target->PageWidth();
  const int h = target->PageHeight();
  const TRect area = PrinterTimelineRect(FPixelsPerInchX, FPixelsPerInchY, PrinterOffsetX, PrinterOffsetY, w, h, m);
  ShowPrintStatus();

  // Pages below 1 would share the first sheet with page 1.
  const int64_t first = std::max<int64_t>(1, firstPage);
  const int64_t last = lastPage;
  // A last page before the first still prints one page: from 5 to 3, page 5 is printed, the
  // counter goes to 6 and the job stops.
  const int64_t lastWanted = std::max(first, last);
  int64_t current = first;
  bool stopped = false;
  QPainter& painter = target->Painter();

  // Prints one page and returns whether another is wanted, which is also the sink's answer to the
  // renderer. For pages 2 to 4 a new sheet follows 2 and 3; after 4 the counter is 5 and stopped
  // is set.
  const auto printPage = [&](const QImage& picture) {
    // Set before the texts are drawn, which take the footer's page number from it.
    CurrentPage = current;
    DrawBitmapInRect(painter, area, picture);
    UpdatePaperImage(&painter, w, h, sender);
    // A new sheet comes before the Cancel test: a cancelled job ends with it.
    if (current < last && !target->NewPage()) throw EPrinterError("The printer refused a new page.");
    ++current;
    if (current > last || PrintCancelled()) {
      stopped = true;
      return false;
    }
    // Announces the page that comes next, as the counter has already moved on.
    SendPrintStatus(psVisualizerPage, current);
    return true;
  };

  SendPrintStatus(psVisualizerPage, current);
  int64_t count = 0;
  RenderTimelinePages(
      sender, first, lastWanted, size, false,
      [&](int64_t page, const QImage& picture) {
        // Keeps a page that is still delivered after the last one or after Cancel from being
        // printed.
        if (stopped) return false;
        if (page != current) return true;
        return printPage(PagePicture(size, &picture));
      },
      count);
  // Pages past the timeline's end are white.
  const QImage blank = PagePicture(size, nullptr);
  // With 3 timeline pages and 2 to 5 wanted, the pass prints 2 and 3 and this loop prints 4 and 5
  // white. Each turn raises the counter, so the loop ends at the last page or on Cancel.
  while (!stopped) {
    PumpEvents();  // Cancel stays reachable
    printPage(blank);
  }
}
