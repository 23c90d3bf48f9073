#pragma once
// Everything on a timeline page around the timeline itself: title, file
// line, conversation line, column captions and footer. Drawn through a small
// canvas so that the preview sheet, the printer and a test's recorder get
// the same layout.
#include <QDate>
#include <QFont>
#include <QString>
#include <cstdint>

#include "engine/CommonData.h"
#include "printing/PrintGeometry.h"

class QPaintDevice;
class QPainter;

inline constexpr uint8_t kFontBold = 1;
inline constexpr uint8_t kFontUnderline = 4;

class TPageCanvas {
 public:
  virtual ~TPageCanvas() = default;
  virtual void SetFont(const QString& name, uint8_t style, int points) = 0;
  virtual int TextWidth(const QString& text) = 0;
  virtual int TextHeight(const QString& text) = 0;
  virtual void TextOut(int x, int y, const QString& text) = 0;
};

// A canvas over a painter; fonts in points of the painter's device.
class TPainterCanvas : public TPageCanvas {
 public:
  explicit TPainterCanvas(QPainter& painter) : FPainter(painter) {}
  void SetFont(const QString& name, uint8_t style, int points) override;
  int TextWidth(const QString& text) override;
  int TextHeight(const QString& text) override;
  void TextOut(int x, int y, const QString& text) override;

 private:
  QPainter& FPainter;
};

// A font by its Windows name (mapped onto Debian's fonts), style bits and
// size, at least 1 point.
QFont MakeFont(const QString& name, uint8_t style, int points);

// The device a page is laid out on.
struct TPageDevice {
  bool Printer = false;  // printer: font sizes as given; else scaled to the sheet
  int PixelsPerInchX = 96;
  int PixelsPerInchY = 96;
  int ScreenPpi = 96;
  int OffsetX = 0;  // unprintable offsets (printer only)
  int OffsetY = 0;
  int SheetWidth = 0;  // the sheet's width, or the printer's printable width
};

struct TPageTexts {
  QString Title;
  bool IncludeFileName = true;
  bool IncludePrintedOnDate = true;
  bool IncludePageNumber = true;
  QString FileLine;          // format, file and date of the trace
  QString ConversationLine;  // "Source: ..."
  QString ColumnTemplate;
  TFontSpec Font;        // the timeline's font
  bool Columns[6] = {};  // packet number, size, delta, cumulative time, bytes together, bytes separate
  QDate Today;
  int64_t Page = 1;
};

// Point size on the device: the sheet's resolution over the screen's, cut
// toward zero, at least 1.
int ScaledFontSize(const TPageDevice& device, int points);

// Places one text (left 0, right at the right margin 1, centred 2; top 1,
// bottom 2); X and Y in inches.
void PlaceText(TPageCanvas& canvas, const TPageDevice& device, const TPageMargins& m, double x, double y,
               const QString& text, int hAlign, int vAlign);

// Lays out the page's texts.
void DrawPageTexts(TPageCanvas& canvas, const TPageDevice& device, const TPageMargins& m, const TPageTexts& texts);

// "Printed on" + weekday, month, day and year in the current locale.
QString PrintedOnText(const QDate& date);
