#pragma once
// Window managers may offer to minimize any window, a modal dialog too,
// whatever its hints ask. Minimized, a modal dialog would leave every other
// window of the program blocked with nothing to click on, so a shown modal
// window, and every window it belongs to that went with it, comes straight
// back: normal, shown, the dialog in front and active.
#include <QObject>

class TModalWindowKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RestoreModalWindows();
  bool FPending = false;
};

// The one keeper, while installed.
extern TModalWindowKeeper* ModalWindowKeeper;

// Watches every window of the application; a second call does nothing.
void InstallModalWindowKeeper();
void RemoveModalWindowKeeper();
