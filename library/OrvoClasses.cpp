/*
 * Passes the events of a hooked widget through a chain of handlers before the widget gets them.
 * The event filter wraps an event in a TMessage and gives it to WndProc, which asks the OnMessage
 * hook and then Dispatch; the Result left at the end decides whether the widget still sees the
 * event. The file catcher steps in at Dispatch, stores the dropped paths and reports them through
 * OnDropFiles.
 */
#include "library/OrvoClasses.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

TMessageComponent::TMessageComponent(QObject* AOwner) : QObject(AOwner) {}

void TMessageComponent::WndProc(TMessage& Message) {
  // Handled and Result are separate: a hook that sets only Result still lets Dispatch run.
  bool handled = false;
  DoMessage(Message, handled);
  if (!handled)
    Dispatch(Message);
  else if (Message.Result == 0)
    Message.Result = 1;
}

void TMessageComponent::DoMessage(TMessage& Message, bool& Handled) {
  if (OnMessage) OnMessage(this, Message, Handled);
}

void TMessageComponent::Dispatch(TMessage& Message) { DefaultHandler(Message); }

void TMessageComponent::DefaultHandler(TMessage&) {}

// ---------------------------------------------------------------------------

TCustomControlMessageComponent::TCustomControlMessageComponent(QObject* AOwner) : TMessageComponent(AOwner) {}

TCustomControlMessageComponent::~TCustomControlMessageComponent() { SetControl(nullptr); }

void TCustomControlMessageComponent::SetControl(QWidget* AControl) {
  if (AControl == FControl) return;
  if (FControl) {
    FControl->removeEventFilter(this);
    // Otherwise the later destruction of the old control would clear FControl while it points to
    // the new one.
    disconnect(FDestroyed);
  }
  FControl = AControl;
  if (AControl) {
    AControl->installEventFilter(this);
    // By the time destroyed() is emitted the widget is half gone: only forget it.
    FDestroyed = connect(AControl, &QObject::destroyed, this, [this] {
      FControl = nullptr;
      disconnect(FDestroyed);
    });
  }
}

bool TCustomControlMessageComponent::eventFilter(QObject* watched, QEvent* event) {
  if (!FControl || watched != FControl.data()) return false;
  TMessage message{event, 0};
  WndProc(message);
  return message.Result != 0;
}

// ---------------------------------------------------------------------------

namespace {

// Other URLs are left out, so a drop of one local file and one web address gives one path.
QStringList LocalFiles(const QMimeData* mime) {
  QStringList files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

TFileCatcher::TFileCatcher(QObject* AOwner) : TCustomControlMessageComponent(AOwner) {
  if (auto* w = qobject_cast<QWidget*>(AOwner)) SetWinControl(w);
}

TFileCatcher::~TFileCatcher() = default;

void TFileCatcher::SetWinControl(QWidget* Value) {
  if (Value == WinControl()) return;
  // Qt delivers drag and drop events only to widgets that accept drops, so the flag moves with the
  // hook.
  if (QWidget* old = WinControl()) old->setAcceptDrops(false);
  if (Value) Value->setAcceptDrops(true);
  SetControl(Value);
}

// Drags that carry local files are answered here; any other drag goes on to
// the control, which decides for itself.
void TFileCatcher::Dispatch(TMessage& Message) {
  switch (Message.Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* e = static_cast<QDragMoveEvent*>(Message.Event);
      if (LocalFiles(e->mimeData()).isEmpty()) break;
      e->acceptProposedAction();
      Message.Result = 1;
      return;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(Message.Event);
      if (LocalFiles(e->mimeData()).isEmpty()) break;
      WMDropFiles(Message);
      return;
    }
    default:
      break;
  }
  TCustomControlMessageComponent::Dispatch(Message);
}

void TFileCatcher::WMDropFiles(TMessage& Message) {
  auto* e = static_cast<QDropEvent*>(Message.Event);
  // Files and point are stored before OnDropFiles runs, since the handler reads them through
  // Files() and DropPoint().
  FFiles = LocalFiles(e->mimeData());
  FDropPoint = e->position().toPoint();
  e->acceptProposedAction();
  if (OnDropFiles) OnDropFiles(this);
  Message.Result = 1;
  DefaultHandler(Message);
}
