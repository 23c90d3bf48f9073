#include "app/Tips.h"

#include "app/Main.h"

void SetTips(QObject* sender, const TTipSet& tips) {
  if (MainForm) MainForm->SetTips(sender, tips);
}

void RestoreTips(QObject* sender) {
  if (MainForm) MainForm->RestoreTips(sender);
}
