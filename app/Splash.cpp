/*
 * Builds a frameless splash widget fixed at 320 by 240, calling InitProgramResources before the
 * form is set up and the pixmap is read from its resource path.
 */
#include "app/Splash.h"

#include <QPixmap>

#include "app/Program.h"
#include "library/global/ScreenCentre.h"
#include "ui_SplashForm.h"

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), FUi(std::make_unique<Ui::SplashForm>()) {
  InitProgramResources();
  FUi->setupUi(this);
  setFixedSize(320, 240);
  CentreOnScreen(this);
  FormCreate();
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::FormCreate() { FUi->SplashImage->setPixmap(QPixmap(QStringLiteral(":/images/SPLASH"))); }
