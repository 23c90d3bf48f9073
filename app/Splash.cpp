#include "app/Splash.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/Program.h"
#include "ui_SplashForm.h"

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), FUi(std::make_unique<Ui::SplashForm>()) {
  InitProgramResources();
  FUi->setupUi(this);
  setFixedSize(320, 240);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->geometry();
    move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
  }
  FormCreate();
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::FormCreate() { FUi->SplashImage->setPixmap(QPixmap(QStringLiteral(":/images/SPLASH"))); }
