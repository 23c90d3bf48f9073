#pragma once
// The timeline report: its print preview (five zoom modes, page stepping)
// and its print job. The pages' texts are laid out by PageLayout; the
// timeline of each page comes from the installed page renderer.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "printing/PageLayout.h"
#include "printing/PrintGeometry.h"

namespace Ui {
class PreviewForm;
}
class QPainter;
class QToolButton;
class TPrintTarget;

// Sheet and page state.
extern double PageWidthInches;
extern double PageHeightInches;
extern int64_t CurrentPage;       // shown in the preview or being printed
extern int64_t PreviewPageCount;  // pages found by the last preview rendering
extern int PrinterOffsetX;        // unprintable offsets while a job runs, else 0
extern int PrinterOffsetY;
extern int ZoomMode;
extern bool SnapZoom;

// The screen's pixels per inch, which the timeline is drawn at.
int ScreenPixelsPerInch();

// The texts of the current page: applied title and options, trace, chosen
// conversation, clock.
TPageTexts CurrentPageTexts();
// Today's date for the footer; tests fix it.
extern QDate (*PrintDateSource)();

// True while a paged pass of the printing runs (print, preview or count);
// a second one does not start meanwhile.
bool PagedPassRunning();

// One pass of the installed renderer over pages first..last; false when no
// renderer is installed or a pass already runs. pageCount gets the
// timeline's number of pages.
bool RenderTimelinePages(QObject* sender, int64_t first, int64_t last, const TPixelSize& size, bool preview,
                         const std::function<bool(int64_t, const QImage&)>& sink, int64_t& pageCount);

class TPreviewForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewForm(QWidget* parent = nullptr);
  ~TPreviewForm() override;

  // Prints pages firstPage to lastPage as one job. First below 1 starts at
  // 1; first above last prints the first page alone.
  void PrintIt(QObject* sender, int64_t firstPage, int64_t lastPage);
  // Lays one page out: on the preview sheet when painter is null, else on
  // the printer's painter (sheetWidth, sheetHeight: its printable size).
  void UpdatePaperImage(QPainter* printer, int sheetWidth, int sheetHeight, QObject* sender);
  // Shows the window, or renders the current page anew when it is shown.
  void ShowPreview();
  bool Placed() const { return FPlaced; }

  // Tool buttons.
  void ZoomtoFitBtnClick(QObject* sender);
  void PageWidthBtnClick(QObject* sender);
  void ActualSizeBtnClick(QObject* sender);
  void ZoomInBtnClick(QObject* sender);
  void ZoomOutBtnClick(QObject* sender);
  void ToolButton1Click(QObject* sender);  // next page
  void ToolButton2Click(QObject* sender);  // previous page
  void CloseBtnClick(QObject* sender);

  // The current page's timeline picture and the laid-out sheet.
  const QImage& TimelinePicture() const { return FTimeline; }
  const QImage& SheetPicture() const { return FSheet; }
  Ui::PreviewForm* Form() const { return FUi.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void FormShow();
  void FormActivate();
  void WindowActivated();
  static int ShownIncludes();
  void Zoom(int mode, QObject* sender);
  void PrintJob(QObject* sender, int64_t firstPage, int64_t lastPage, const TPixelSize& size);
  QToolButton* AddButton(const char* name, const QString& hint, int picture, void (TPreviewForm::*handler)(QObject*));

  std::unique_ptr<Ui::PreviewForm> FUi;
  int FPixelsPerInchX = 96;
  int FPixelsPerInchY = 96;
  QImage FTimeline;
  QImage FSheet;
  bool FShowing = false;
  bool FPlaced = false;
  int FShownIncludes = -1;  // the Include boxes the shown page was laid out with  // a stored or earlier place to keep
};

extern TPreviewForm* PreviewForm;

// Draws the picture stretched into r.
void DrawBitmapInRect(QPainter& painter, const TRect& r, const QImage& picture);
