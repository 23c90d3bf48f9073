// The About box, the System Information and the Technical Support windows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/About.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "engine/CommonData.h"
#include "library/global/OrvoGlobal.h"
#include "library/OrvoPanels.h"
#include "library/OrvoSystem.h"
#include "library/TextBox.h"
#include "platform/Registry.h"

namespace {

// Checks three windows by finding their child widgets by object name and comparing what these show
// or whether they are hidden. The text box lookup here returns "<missing>" for an unknown name, so
// a renamed box fails a comparison instead of crashing the test. The About test drives its window
// with mouse events, the System Information test follows a timer through show, close and hide, and
// the Technical Support test changes registry values between two forms.
QString Caption(QWidget* form, const char* name) {
  auto* box = form->findChild<TTextBox*>(QString::fromLatin1(name));
  return box ? box->Caption() : QStringLiteral("<missing>");
}

// Bulb and credits both start hidden. A click on the light toggles the bulb, while the credits
// open from one widget and close by a click on the panel itself.
TEST(AboutFormTest, ShowsNameAndReleaseAndTogglesTheBulbAndCredits) {
  TAboutForm about;
  about.show();
  about.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
  EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Label2"))->text(), "Pelorant Quendarix (tm)");
  EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Label4"))->text(), "Release 4.03 ");
  EXPECT_FALSE(about.findChild<QLabel*>(QStringLiteral("SplashImage"))->pixmap().isNull());

  auto* bulb = about.findChild<QLabel*>(QStringLiteral("BulbOffImage"));
  auto* light = about.findChild<QLabel*>(QStringLiteral("LightOffImage"));
  EXPECT_TRUE(bulb->isHidden());
  QTest::mouseClick(light, Qt::LeftButton);
  EXPECT_FALSE(bulb->isHidden());
  QTest::mouseClick(light, Qt::LeftButton);
  EXPECT_TRUE(bulb->isHidden());

  auto* credits = about.findChild<TCanvasPanel*>(QStringLiteral("CreditsCanvasPanel"));
  auto* hotSpot = about.findChild<QLabel*>(QStringLiteral("ShowCreditsImage"));
  EXPECT_TRUE(credits->isHidden());
  // Only a press is sent, without a release, so the hot spot has to react to the press. The plain
  // press comes first to show that Shift is what matters.
  QTest::mousePress(hotSpot, Qt::LeftButton);
  EXPECT_TRUE(credits->isHidden()) << "only with Shift held";
  QTest::mousePress(hotSpot, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_FALSE(credits->isHidden());
  QTest::mouseClick(credits, Qt::LeftButton);
  EXPECT_TRUE(credits->isHidden());
}

// The fixed facts are already filled in by the constructor, before the window is shown, while the
// timer runs only during display.
TEST(SystemInformationTest, FillsTheFactsAndRefreshesMemoryOnlyWhileShown) {
  TSystemInformationForm info;
  TMyComputer& computer = MyComputer();
  EXPECT_EQ(Caption(&info, "MemoryPhysicalTextBox"),
            FormatByteSize(2, static_cast<double>(computer.GetMemoryInfo().GetTotalPhysical())));
  // Version text and build number are joined with a dot: "6.2" and 100 would give "6.2.100".
  EXPECT_EQ(Caption(&info, "OSVersionTextBox"),
            computer.GetOSInfo().GetVersionText() + "." + QString::number(computer.GetOSInfo().GetBuildNumber()));
  EXPECT_EQ(Caption(&info, "OSPlatformTextBox"), computer.GetOSInfo().GetPlatformText());
  EXPECT_FALSE(info.Timer1()->isActive());
  EXPECT_EQ(info.Timer1()->interval(), 1000);

  info.show();
  info.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&info));
  EXPECT_TRUE(info.Timer1()->isActive());
  // Memory use changes from moment to moment, so only the percent sign is checked, not the number.
  EXPECT_TRUE(Caption(&info, "MemoryUtilizationTextBox").endsWith('%'));
  const QSize screen = computer.GetMetricsInfo().GetScreenResolution();
  EXPECT_EQ(Caption(&info, "ScreenResWidthTextBox"), QString::fromStdString(FormatCount(screen.width())));
  EXPECT_EQ(Caption(&info, "ScreenResHeightTextBox"), QString::fromStdString(FormatCount(screen.height())));

  // Closing and hiding are tried separately, with a show between them, since each must stop the
  // timer and showing again must restart it.
  info.close();
  EXPECT_FALSE(info.Timer1()->isActive());
  info.show();
  EXPECT_TRUE(info.Timer1()->isActive());
  info.hide();
  EXPECT_FALSE(info.Timer1()->isActive());
}

// The first form is built with no stored values, the second after they are written. Each needs its
// own form, as the lines are compared straight after construction.
TEST(TechnicalSupportTest, ShowsFourContactLinesFromTheSettingsOrTheirDefaults) {
  const struct {
    const char* Box;
    const char* Value;  // the setting's name
    // Includes the label, because the caption holds label and value together.
    QString Default;
  } lines[] = {
      {"EmailTextBox", "Email", QStringLiteral("Email: ") + DefaultSupportEmail},
      {"InternetTextBox", "Internet", QStringLiteral("Internet: ") + DefaultSupportWebAddress},
      {"PhoneTextBox", "Phone", QStringLiteral("Phone: ") + DefaultSupportPhone},
      {"FaxTextBox", "Fax", QStringLiteral("Fax: ") + DefaultSupportFax},
  };
  const std::string key = std::string("\\Software\\Orvo Group\\Pelorant\\") + kSupportSection;
  {
    TRegistry reg(THive::CurrentUser);
    reg.DeleteKey(key);
  }
  {
    TTechnicalSupportForm support;
    EXPECT_EQ(support.windowTitle(), "Pelorant Technical Support");
    for (const auto& l : lines) EXPECT_EQ(Caption(&support, l.Box), l.Default) << l.Box;
  }
  {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(key, true));
    // Each value gets a text of its own, so swapped lines would be noticed: Fax must appear as
    // "Fax: set Fax".
    for (const auto& l : lines) reg.WriteString(l.Value, std::string("set ") + l.Value);
  }
  TTechnicalSupportForm support;
  for (const auto& l : lines)
    EXPECT_EQ(Caption(&support, l.Box), QString::fromLatin1(l.Value) + ": set " + l.Value) << l.Box;
  TRegistry reg(THive::CurrentUser);
  // Removes the texts written above, so that later readers of this section find the defaults
  // again.
  reg.DeleteKey(key);
}

}  // namespace
