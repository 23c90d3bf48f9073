#include "PrintFakes.h"

#include <memory>

namespace printtest {

bool TFakeTarget::Begin() {
  if (OnBegin) OnBegin();
  Log.push_back("begin");
  // The refused call is logged, but no painter starts, so a later End logs nothing.
  if (RefuseBegin) return false;
  StartSheet();
  return true;
}

bool TFakeTarget::NewPage() {
  Log.push_back("page");
  // The current sheet stays open, and End still keeps it.
  if (RefuseNewPage) return false;
  FinishSheet();
  StartSheet();
  return true;
}

void TFakeTarget::End() {
  // An active painter marks a started job; End without Begin, or a second End, does nothing.
  if (!FPainter.isActive()) return;
  FinishSheet();
  Log.push_back("end");
}

void TFakeTarget::StartSheet() {
  FSheet = QImage(PageWidth(), PageHeight(), QImage::Format_RGB32);
  FSheet.setDotsPerMeterX(3937);  // 100 ppi
  FSheet.setDotsPerMeterY(3937);
  FSheet.fill(Qt::white);
  FPainter.begin(&FSheet);
}

void TFakeTarget::FinishSheet() {
  // The painter must let go of FSheet before StartSheet replaces it.
  FPainter.end();
  Sheets.push_back(FSheet);
}

namespace {
std::vector<std::unique_ptr<TFakeTarget>>& Owned() {
  static std::vector<std::unique_ptr<TFakeTarget>> owned;
  return owned;
}
}  // namespace

std::vector<TFakeTarget*>& Targets() {
  static std::vector<TFakeTarget*> targets;
  return targets;
}

void UseFakeTargets() {
  ResetFakeTargets();
  PrintTargetMaker = [] {
    // The caller owns the target; the test keeps a view of what it did.
    auto* t = new TFakeTarget;
    Targets().push_back(t);
    struct TShared : TPrintTarget {
      TFakeTarget* F;
      explicit TShared(TFakeTarget* f) : F(f) {}
      void SetDocName(const QString& n) override { F->SetDocName(n); }
      bool Begin() override { return F->Begin(); }
      bool NewPage() override { return F->NewPage(); }
      void End() override { F->End(); }
      QPainter& Painter() override { return F->Painter(); }
      int PixelsPerInchX() const override { return F->PixelsPerInchX(); }
      int PixelsPerInchY() const override { return F->PixelsPerInchY(); }
      int OffsetX() const override { return F->OffsetX(); }
      int OffsetY() const override { return F->OffsetY(); }
      int PageWidth() const override { return F->PageWidth(); }
      int PageHeight() const override { return F->PageHeight(); }
      QString OutputFile() const override { return F->OutputFile(); }
    };
    Owned().emplace_back(t);
    return std::unique_ptr<TPrintTarget>(new TShared(t));
  };
}

void ResetFakeTargets() {
  PrintTargetMaker = nullptr;
  // The plain pointers go first, before the fakes they point to.
  Targets().clear();
  Owned().clear();
}

int64_t TFakeRenderer::RenderPages(QObject*, int64_t first, int64_t last, int width, int height, bool preview,
                                   const TPageSink& sink) {
  ++Passes;
  LastFirst = first;
  LastLast = last;
  LastWidth = width;
  LastHeight = height;
  LastPreview = preview;
  bool wanting = true;
  for (int64_t page = 1; page <= Pages; ++page) {
    // Runs for pages outside the range too: with 3 pages and range 2 to 2 it sees 1, 2 and 3,
    // while Delivered gets only 2.
    if (BeforePage) BeforePage(page);
    if (!wanting || page < first || page > last) continue;
    // The timeline's pictures are one pixel larger than asked.
    QImage picture(width + 1, height + 1, QImage::Format_RGB32);
    picture.fill(PageColor(page));
    Delivered.push_back(page);
    wanting = sink(page, picture);
  }
  return Pages;
}

}  // namespace printtest
