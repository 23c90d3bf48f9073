#pragma once
// The Tip Wizard's tip texts and tip sets. The panel lives in the main
// window; other windows set and give back tips through these, without the
// main window's header. Without a main window they do nothing.
#include <QPlainTextEdit>
#include <QString>
#include <array>
#include <bitset>
#include <initializer_list>

class QObject;

inline constexpr int kTipCount = 50;
extern std::array<QString, kTipCount> TipTexts;  // tip n is entry n - 1
void FillTipTexts();

using TTipSet = std::bitset<256>;
TTipSet MakeTips(std::initializer_list<int> tips);
// The tips the panel shows.
extern TTipSet CurrentTips;

void SetTips(QObject* sender, const TTipSet& tips);
inline void SetTips(QObject* sender, std::initializer_list<int> tips) { SetTips(sender, MakeTips(tips)); }
// Gives the panel back to the main window's current page.
void RestoreTips(QObject* sender);

// The panel's memo. Its scroll arrows move by whole lines, and its text area
// holds whole lines only: what is left of the height stays empty below them.
class TTipMemo : public QPlainTextEdit {
 public:
  explicit TTipMemo(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FitWholeLines();
};
