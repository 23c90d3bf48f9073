#include "app/PeerMap.h"

#include <QPainter>
#include <QResizeEvent>

void TPeerMapPaintBox::SetPicture(const QPixmap& p) {
  FPicture = p;
  update();
}
void TPeerMapPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, FPicture);
}
void TPeerMapPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize();
}
void TPeerMapPaintBox::mousePressEvent(QMouseEvent*) {}

TPeerMapView::TPeerMapView(TPeerMapKind kind, QWidget* parent) : QWidget(parent), FKind(kind) {}
void TPeerMapView::ResetAfterNewTrace() {}
void TPeerMapView::Relayout() {}
void TPeerMapView::SetCopyButton() {}
void TPeerMapView::CopyToClipboard() {}
QImage TPeerMapView::CopyPicture() { return {}; }
bool TPeerMapView::RightClick(int, int) { return false; }
int TPeerMapView::ModeIndex() const { return FMode; }
void TPeerMapView::SetModeIndex(int index) { FMode = index; }
int TPeerMapView::DestinationIndex() const { return 0; }
void TPeerMapView::SetDestinationIndex(int) {}
void TPeerMapView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
