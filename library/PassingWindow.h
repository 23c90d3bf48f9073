#pragma once
// Where the keyboard goes as the program's windows come and go. A window
// manager gives it to a window as it opens and back to the one below as it
// closes; without one nobody does, and the keys would go nowhere until the
// user clicks a window. So the program gives it back itself, in so many
// words, never by timing.
#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

// The window a window belongs to: its parent's, or the one it is tied to
// (its transient parent); null for none.
QWidget* WindowOwner(const QWidget* window);

// Called once passing is hidden: when it still has the keyboard (or a
// window hidden before it has), the window it passed over is activated if
// it is still shown and not minimised, else the one it belongs to (its
// parent's or owner's, else the application's main window), unless that
// one is minimised. When another shown window of the program has the
// keyboard, or none has (the user went on in another application), nothing
// changes, and nothing is raised over that application.
void GiveActivationBack(QWidget* passing, QWidget* passedOver = nullptr);

// Shows a window that passes while work runs (a progress window): when the
// program does not have the keyboard, without taking it.
void ShowPassing(QWidget* passing);

// Notes, as each window of the program is shown, the window that was
// active then, and gives the keyboard back to it as the window is hidden.
class TActivationKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TPassing {
    QPointer<QWidget> Window;
    QPointer<QWidget> PassedOver;
  };
  std::vector<TPassing> FShown;
};

// The one keeper, while installed.
extern TActivationKeeper* ActivationKeeper;

// Watches every window of the application; a second call does nothing.
void InstallActivationKeeper();
void RemoveActivationKeeper();
