#pragma once
// A one-line label for a text that may be longer than its room, such as one
// that names a file by its path: where the text fits it shows whole; where
// it does not, its tail (the path) gives way in its middle, so that the
// text's start and the file's name stay in sight. The tooltip holds the
// whole text. The label asks its layout for no more than its least width,
// so a long text never widens the window.
#include <QLabel>

class QFontMetrics;

class TElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TElidedLabel(QWidget* parent = nullptr);

  // lead shows whole while it fits; tail gives way first.
  void SetText(const QString& lead, const QString& tail);
  QString WholeText() const { return FLead + FTail; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Elide();

  QString FLead;
  QString FTail;
};

// The text shown in width pixels: lead + tail where it fits; else lead and
// the tail elided in its middle; where not even lead and an ellipsis fit,
// the whole text elided at its end.
QString ElideTail(const QFontMetrics& fm, const QString& lead, const QString& tail, int width);
