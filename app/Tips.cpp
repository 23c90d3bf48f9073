/*
 * Keeps the tip texts, turns lists of tip numbers into bit sets, and fits the memo that displays
 * tips. FillTipTexts has to run before TipTexts holds any text. SetTips and RestoreTips pass
 * requests on to the main form; nothing here stores them in CurrentTips. TTipMemo works apart from
 * these: it recomputes its viewport margins when its size, font or style changes, so that no
 * partly visible line is left at the bottom.
 */
#include "app/Tips.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/Main.h"

std::array<QString, kTipCount> TipTexts;
TTipSet CurrentTips;

// Sets bit n for tip n: {10, 11} sets bits 10 and 11, while the texts are at entries 9 and 10.
// Repeated numbers count once.
TTipSet MakeTips(std::initializer_list<int> tips) {
  TTipSet set;
  // Numbers outside 0 to 255 are dropped; bitset::set would throw for them.
  for (int n : tips)
    if (n >= 0 && n < 256) set.set(static_cast<size_t>(n));
  return set;
}

// The position of a string decides its tip number, and callers such as the station window name
// tips by number: its 23 is entry 22. Inserting or removing a string in the middle would shift the
// later tips, so empty strings hold their places.
void FillTipTexts() {
  static const char* const kTexts[kTipCount] = {
      "Right click on the graphic to change its properties.",  // 1
      "Double click on a column to sort it.",  // 2
      "Select a row then right click or click on the Toolbox button to see visual details of that client/server conversation.",  // 3
      "",  // 4
      "Find the worst response times or throughput by sorting in descending order on the respective columns.",  // 5
      "View all conversations with a problem such as \"Slow Network or Server\" by performing a descending sort on that column.",  // 6
      "Find the top users by sorting in descending order on the bytes column.",  // 7
      "Select a series of cells by holding down the left mouse button on a cell and moving down and to the right.",  // 8
      "Click on the copy to clipboard button to copy the selected cells for pasting into your favorite application.",  // 9
      "Too many nodes on a peer map?  Use the \"Select Stations\" button in the statistics to select only certain stations for viewing.",  // 10
      "Click on an item in the key to view or hide that selection.  Use the \"Inv\" to invert all your selections.",  // 11
      "Maximize the Peer Map window for best viewing of up to 180 stations at one time.",  // 12
      "Use an analyzer that can capture error packets for collision fragment analysis.  Capture all packets on a suspect segment.",  // 13
      "Never run with a protocol analyzer.",  // 14
      "Print a snapshot of Pelorant windows by selecting one or more active windows to print.",  // 15
      "For extracting data to generate your own reports with Word or Excel, use the Copy to Clipboard button when available.",  // 16
      "Use the \"Files of type\" option to view only analyzer trace files of your choosing.",  // 17
      "Use a wildcard in the \"File name\" to view only certain analyzer file names.",  // 18
      "Use the Packet Scan Range to limit the packets in the Visualizer and limit the packet range for latency and throughput analysis.",  // 19
      "If the Troublelight button is on, click on it to see a summary of the problems associated with this conversation.",  // 20
      "View high, low, and average response times for this conversation by clicking on the Latency button.",  // 21
      "Likewise, view high, low, and average throughput in both directions by clicking on the Race Car button.",  // 22
      "Right click on a station to view detailed statistics for that station.",  // 23
      "Right click on a address to enter the Toolbox for that address or view its statistics.",  // 24
      "Contention is the difference between the Maximum and Average Round Trip and is an indication of how busy resources are such as the network or server.",  // 25
      "The protocol overhead is the bytes in the network layer payload divided by all the bytes up to and including the network layer header.",  // 26
      "Contention is the difference between the Maximum and Average throughput and is an indication of how busy resources are such as the network or server.",  // 27
      "Use the Packet Sample Window to change the number of consecutive packets used to compute the throughput.  A larger window will give results closer to the average.",  // 28
      "Use traces captured from the client segment for accurate client to server & back response time measurements.",  // 29
      "Click on the light bulb to the left to turn off this Tip Wizard.  Use the Help menu to turn back on (or off.)",  // 30
      "When the scrollbar arrows at the right of this box are enabled, there are more tips to view.",  // 31
      "Check the Show Station by OUI to display the upper 6 bytes of a station's address by manufacturer.",  // 32
      "Click on the copy to clipboard button to copy the graphic for pasting into your favorite application.",  // 33
      "For more global statistics about your trace file, try the Packet Size and Protocol Charts or the Protocol Table.",  // 34
      "For peer-to-peer packet transaction details, click on the Client/Server Expert tab or the Toolbox button.",  // 35
      "The \"What If\" analysis is handy for extrapolating performance of the captured LAN application on a WAN.",  // 36
      "Adjust the number of packets to vary the total time to complete the transaction.",  // 37
      "When performing LAN extrapolation, turn off Full Duplex.",  // 38
      "Adjust the Latency value to reflect delay in switches and routers or across a WAN such as frame relay.",  // 39
      "Use Show Measure Latency Using Only Command/Small Response Packets for more accurate measurement of WAN distance and switching delay.",  // 40
      "Use Show Measure Latency Using Only Command/Large Response Packets for more accurate measurement of WAN distance, switching, and bandwidth delay.",  // 41
      "Click on the Source box and use the Up/Down arrow keys to scroll rapidly through the list.",  // 42
      "Brevicor setting changes are automatically saved for subsequent analysis sessions.",  // 43
      "When analyzing a new trace for the first time, you may wish to \"Restore All Defaults.\"",  // 44
      "",  // 45
      "",  // 46
      "",  // 47
      "",  // 48
      "",  // 49
      "",  // 50
  };
  // Decoded as Latin-1, so a character outside ASCII in the table must not be stored as UTF-8.
  for (int i = 0; i < kTipCount; ++i) TipTexts[static_cast<size_t>(i)] = QString::fromLatin1(kTexts[i]);
}

// The sender is handed on unread, and with no main form the request is lost, not kept for later.
void SetTips(QObject* sender, const TTipSet& tips) {
  if (MainForm) MainForm->SetTips(sender, tips);
}

void RestoreTips(QObject* sender) {
  if (MainForm) MainForm->RestoreTips(sender);
}

namespace {
constexpr int kTipTextMargin = 4;  // around the text, as a memo keeps it
}

TTipMemo::TTipMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // The margins lie outside the text area; they take the memo's colour.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  // Qt's default document margin would come on top of the viewport margins and upset the
  // whole-line reckoning.
  document()->setDocumentMargin(0);
  FitWholeLines();
}

void TTipMemo::resizeEvent(QResizeEvent* event) {
  // For a given line height the margins follow from the outer height, not from the current
  // margins, so repeated calls settle on the same values.
  FitWholeLines();
  QPlainTextEdit::resizeEvent(event);
}

void TTipMemo::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  // Both can alter the line height; other changes leave the margins as they are.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitWholeLines();
}

// Splits the inner height into a top margin, a whole number of lines and a rest that becomes the
// bottom margin. With 50 pixels and lines of 15, the top takes 4, 46 / 15 gives 3 lines, and 50 -
// 4 - 45 leaves 1 at the bottom.
void TTipMemo::FitWholeLines() {
  // The height of a line as the memo lays its text out.
  const QTextBlock first = document()->firstBlock();
  const QRectF bounds = document()->documentLayout()->blockBoundingRect(first);
  const int lines = first.layout() ? first.layout()->lineCount() : 0;
  // A wrapped first block spans several lines, so its height is shared out: 45 over 3 lines is 15.
  // Zero leads to the font's own spacing below.
  double lineHeight = lines > 0 ? bounds.height() / lines : 0;
  if (lineHeight <= 0) lineHeight = QFontMetrics(font()).lineSpacing();
  const int avail = contentsRect().height();
  // In a low memo the top margin gives way before the line does: 17 pixels with lines of 15 leave
  // 2, and 10 pixels leave 0.
  const int top = std::clamp(avail - int(std::ceil(lineHeight)), 0, kTipTextMargin);
  // One line is kept even when it is taller than the room; the bottom margin is then held at 0.
  const int whole = std::max(1, int((avail - top) / lineHeight));
  const int bottom = std::max(0, avail - top - int(std::ceil(whole * lineHeight)));
  setViewportMargins(kTipTextMargin, top, kTipTextMargin, bottom);
}
