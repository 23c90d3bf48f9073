#pragma once
// Stand-ins for the printer and the timeline renderer.
#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "printing/PageRenderer.h"
#include "printing/PrintTarget.h"

namespace printtest {

// A printer of 100 ppi with offsets 10/12 and a printable 830 x 1076; it
// keeps every sheet as a picture and logs its calls.
class TFakeTarget : public TPrintTarget {
 public:
  void SetDocName(const QString& name) override { DocName = name; }
  bool Begin() override;
  bool NewPage() override;
  void End() override;
  QPainter& Painter() override { return FPainter; }
  int PixelsPerInchX() const override { return 100; }
  int PixelsPerInchY() const override { return 100; }
  int OffsetX() const override { return 10; }
  int OffsetY() const override { return 12; }
  int PageWidth() const override { return 830; }
  int PageHeight() const override { return 1076; }
  QString OutputFile() const override { return File; }

  QString File;  // a printer that writes this file
  QString DocName;
  std::vector<std::string> Log;  // "begin", "page", "end"
  std::vector<QImage> Sheets;
  bool RefuseBegin = false;
  bool RefuseNewPage = false;
  std::function<void()> OnBegin;

 private:
  void StartSheet();
  void FinishSheet();
  QImage FSheet;
  QPainter FPainter;
};

// Every job a test's targets saw, in order.
std::vector<TFakeTarget*>& Targets();
// Makes each print target a fake and keeps it for the test (until Reset).
void UseFakeTargets();
void ResetFakeTargets();

// A timeline of Pages pages: page n is filled with PageColor(n).
class TFakeRenderer : public TTimelinePageRenderer {
 public:
  int64_t RenderPages(QObject* sender, int64_t first, int64_t last, int width, int height, bool preview,
                      const TPageSink& sink) override;
  QString ColumnTemplate() const override { return QStringLiteral("00000001"); }
  void LeavePagedMode() override { ++LeaveCalls; }

  static QColor PageColor(int64_t page) {
    return QColor(QColor::fromHsv(static_cast<int>(page * 37 % 360), 200, 200).rgb());
  }

  int64_t Pages = 3;
  int Passes = 0;
  int LeaveCalls = 0;
  int64_t LastFirst = 0, LastLast = 0;
  int LastWidth = 0, LastHeight = 0;
  bool LastPreview = false;
  std::vector<int64_t> Delivered;
  // Called before page n is drawn (cancel, throw, a second request).
  std::function<void(int64_t page)> BeforePage;
};

}  // namespace printtest
