#pragma once
// Components that see the events of another control before it does.
//
// TMessageComponent: an event entry point (WndProc) with an OnMessage hook in
// front of the component's own handlers. TCustomControlMessageComponent puts
// that entry point in front of a widget (an event filter): every event it
// leaves unanswered (Result 0) reaches the widget unchanged. TFileCatcher
// uses it to accept local files dropped onto a widget.
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

// One event on its way to the hooked control. A non-zero Result answers it:
// it then does not reach the control.
struct TMessage {
  QEvent* Event = nullptr;
  intptr_t Result = 0;
};

using TMessageEvent = std::function<void(QObject* Sender, TMessage& Message, bool& Handled)>;

class TMessageComponent : public QObject {
  Q_OBJECT

 public:
  explicit TMessageComponent(QObject* AOwner = nullptr);

  // The entry point: OnMessage first; what it leaves unhandled goes to the
  // component's handlers; handled with Result 0 comes back with Result 1.
  virtual void WndProc(TMessage& Message);

  TMessageEvent OnMessage;

 protected:
  virtual void DoMessage(TMessage& Message, bool& Handled);
  // The component's own handlers, chosen by event type; the default handler
  // answers nothing.
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);
};

class TCustomControlMessageComponent : public TMessageComponent {
  Q_OBJECT

 public:
  explicit TCustomControlMessageComponent(QObject* AOwner = nullptr);
  ~TCustomControlMessageComponent() override;

  // Hooks a control (nullptr unhooks). A control that is destroyed unhooks
  // itself; it is not touched after that.
  void SetControl(QWidget* AControl);
  QWidget* Control() const { return FControl; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> FControl;
  QMetaObject::Connection FDestroyed;
};

class TFileCatcher : public TCustomControlMessageComponent {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  // An owner that is a widget becomes the control that accepts the drops.
  explicit TFileCatcher(QObject* AOwner = nullptr);
  ~TFileCatcher() override;

  QWidget* WinControl() const { return Control(); }
  void SetWinControl(QWidget* Value);

  // The local files of the last drop, in the order the drop gave them, and
  // the drop point in the control's client coordinates.
  const QStringList& Files() const { return FFiles; }
  QPoint DropPoint() const { return FDropPoint; }

  TNotifyEvent OnDropFiles;

 protected:
  void Dispatch(TMessage& Message) override;

 private:
  void WMDropFiles(TMessage& Message);

  QStringList FFiles;
  QPoint FDropPoint;
};
