/*
 * Turns page positions in inches into device pixels and draws the texts around the timeline
 * through a canvas. DrawPageTexts sets a font, scaled by ScaledFontSize, and then hands each text
 * to PlaceText. PlaceText measures with the font the canvas holds at that moment, so the font has
 * to be set before a text is placed or a caption measured.
 */
#include "printing/PageLayout.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/QtConvert.h"
#include "platform/Numbers.h"

void TPainterCanvas::SetFont(const QString& name, uint8_t style, int points) {
  FPainter.setFont(MakeFont(name, style, points));
}

int TPainterCanvas::TextWidth(const QString& text) {
  // Measured for the painter's own device, so the width fits what is drawn at that resolution.
  return QFontMetrics(FPainter.font(), FPainter.device()).horizontalAdvance(text);
}

int TPainterCanvas::TextHeight(const QString&) { return QFontMetrics(FPainter.font(), FPainter.device()).height(); }

void TPainterCanvas::TextOut(int x, int y, const QString& text) {
  const QFontMetrics fm(FPainter.font(), FPainter.device());
  // Callers give the top of the text, but drawText wants the baseline, hence the ascent.
  FPainter.drawText(x, y + fm.ascent(), text);
}

QFont MakeFont(const QString& name, uint8_t style, int points) {
  // The style is a set of bits: 5 gives bold and underlined.
  QFont font(MapFontFamily(name));
  font.setPointSize(std::max(1, points));
  font.setBold(style & kFontBold);
  font.setItalic(style & 2);
  font.setUnderline(style & kFontUnderline);
  font.setStrikeOut(style & 8);
  return font;
}

int ScaledFontSize(const TPageDevice& device, int points) {
  if (device.Printer || device.ScreenPpi <= 0) return std::max(1, points);
  // 9 points on a sheet of 144 pixels per inch with a screen of 96 give 13.5, cut to 13. The clamp
  // comes before the cast so that the value fits an int.
  const double scaled = std::trunc(static_cast<double>(device.PixelsPerInchY) / device.ScreenPpi * points);
  return static_cast<int>(std::clamp(scaled, 1.0, 4096.0));
}

void PlaceText(TPageCanvas& canvas, const TPageDevice& device, const TPageMargins& m, double x, double y,
               const QString& text, int hAlign, int vAlign) {
  const double rx = device.PixelsPerInchX;
  const double ry = device.PixelsPerInchY;
  int64_t top = RoundHalfEven(y * ry);
  // For bottom alignment y is the text's lower edge, so the text moves up by one line height.
  if (vAlign == 2) top -= canvas.TextHeight(QStringLiteral("gM"));
  int64_t left = 0;
  switch (hAlign) {
    case 1:
      // x is not used for right-aligned or centred text. 816 pixels at 96 per inch, a right margin
      // of 0.5 and a text 100 wide give 816 - 48 - 100 = 668.
      left = RoundHalfEven(device.SheetWidth - rx * m.Right - canvas.TextWidth(text));
      break;
    case 2:
      left = device.SheetWidth / 2 - canvas.TextWidth(text) / 2;
      break;
    default:
      left = RoundHalfEven(x * rx) - device.OffsetX;
      break;
  }
  // Half the int range leaves room for what is added later, such as the ascent in TextOut.
  const auto narrow = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  canvas.TextOut(narrow(left), narrow(top - device.OffsetY), text);
}

QString PrintedOnText(const QDate& date) {
  const QLocale locale;
  return QStringLiteral("Printed on ") + locale.dayName(date.dayOfWeek(), QLocale::LongFormat) + QLatin1Char(' ') +
         locale.monthName(date.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(date.day()) +
         QStringLiteral(", ") + QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
}

namespace {

// Column indexes TPageTexts::Columns. Two entries share column 5, so one switch shows or hides
// both captions.
struct TCaption {
  int Column;
  const char* Sample;
  const char* Caption;
};

// The sample that ends each column in the template, and its caption.
constexpr TCaption kCaptions[] = {
    {0, "00000001", "Packet"}, {1, "00002", "Size"},    {2, "0,000.000003", "dTime"}, {3, "00,000.000004", "cTime"},
    {4, "000005", "cBytes"},   {5, "000006", "sBytes"}, {5, "000007", "rBytes"},
};

void SetFont(TPageCanvas& canvas, const TPageDevice& device, const QString& name, uint8_t style, int points) {
  canvas.SetFont(name, style, ScaledFontSize(device, points));
}

}  // namespace

void DrawPageTexts(TPageCanvas& canvas, const TPageDevice& device, const TPageMargins& m, const TPageTexts& texts) {
  const QString arial = QStringLiteral("Arial");
  // Header.
  SetFont(canvas, device, arial, kFontBold, 10);
  PlaceText(canvas, device, m, 0, 0.5, texts.Title, 2, 1);
  SetFont(canvas, device, arial, 0, 9);
  if (texts.IncludeFileName) PlaceText(canvas, device, m, 0, 0.7, texts.FileLine, 2, 1);
  // Conversation line.
  SetFont(canvas, device, arial, 0, 9);
  PlaceText(canvas, device, m, m.Left, m.Top, texts.ConversationLine, 0, 1);
  // Column captions, each ending 2 px before its column's end.
  SetFont(canvas, device, QString::fromStdString(texts.Font.Name), kFontUnderline, texts.Font.Size);
  for (const TCaption& c : kCaptions) {
    if (!texts.Columns[c.Column]) continue;
    const int at = texts.ColumnTemplate.indexOf(QLatin1String(c.Sample));
    if (at < 0) continue;  // the timeline has not laid out this column
    const QString upToSample = texts.ColumnTemplate.left(at + static_cast<int>(std::strlen(c.Sample)));
    const QString caption = QLatin1String(c.Caption);
    // The caption is right-aligned to its sample: with 120 pixels up to the sample's end and a
    // caption 40 wide, x is 78. It goes to inches because PlaceText multiplies by the resolution
    // again.
    const int x = canvas.TextWidth(upToSample) - canvas.TextWidth(caption) - 2;
    PlaceText(canvas, device, m, static_cast<double>(x) / device.PixelsPerInchX + m.Left, m.Top + 0.2, caption, 0, 1);
  }
  // Footer.
  SetFont(canvas, device, arial, 0, 9);
  const double footer = kSheetHeightInches - 0.5;
  if (texts.IncludePrintedOnDate) PlaceText(canvas, device, m, m.Left, footer, PrintedOnText(texts.Today), 0, 2);
  if (texts.IncludePageNumber)
    PlaceText(canvas, device, m, 0, footer, QStringLiteral("Page ") + QString::number(texts.Page), 1, 2);
}
