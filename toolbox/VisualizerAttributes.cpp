#include "toolbox/VisualizerAttributes.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "library/Colors.h"
#include "toolbox/TimelineView.h"

TVisualizerAttributes* VisualizerAttributes = nullptr;

TFontSpec FontSpecOf(const QFont& font, int32_t color, const TFontSpec& previous) {
  TFontSpec spec = previous;
  spec.Name = font.family().toLatin1().toStdString();
  const int size = font.pointSize() > 0 ? font.pointSize() : previous.Size;
  spec.Size = std::clamp(size, kMinTimelineFontSize, kMaxTimelineFontSize);
  spec.Style = static_cast<uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                                    (font.strikeOut() ? 8 : 0));
  spec.Color = color;
  return spec;
}

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, w, 25);
  return b;
}

QFrame* MakeSwatch(QWidget* parent, const char* name, int x, int y) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  f->setGeometry(x, y, 25, 25);
  f->setAutoFillBackground(true);
  return f;
}

}  // namespace

TVisualizerAttributes::TVisualizerAttributes(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("VisualizerAttributes"));
  setWindowTitle(QStringLiteral("Flarimond Display Attributes"));
  setFixedSize(335, 168);
  Button1 = MakeButton(this, "Button1", QStringLiteral("&Send Packet Color"), 12, 12, 150);
  Panel1 = MakeSwatch(this, "Panel1", 170, 12);
  Button2 = MakeButton(this, "Button2", QStringLiteral("&Receive Packet Color"), 12, 46, 150);
  Panel2 = MakeSwatch(this, "Panel2", 170, 46);
  Button6 = MakeButton(this, "Button6", QStringLiteral("&Diagnostic Color"), 12, 80, 150);
  Panel4 = MakeSwatch(this, "Panel4", 170, 80);
  Button3 = MakeButton(this, "Button3", QStringLiteral("&Font"), 210, 12, 110);
  Panel3 = new QLabel(QStringLiteral("Sample"), this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(210, 46, 115, 50);
  Panel3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Button4 = MakeButton(this, "Button4", QStringLiteral("&OK"), 90, 130, 75);
  Button5 = MakeButton(this, "Button5", QStringLiteral("&Cancel"), 175, 130, 75);
  Button4->setDefault(true);
  SetPanelColor(Panel1, 0xFF0000);
  SetPanelColor(Panel2, 0x808000);
  SetPanelColor(Panel4, 0x0000FF);

  ChooseColor = [this](int32_t& color) {
    const QColor c = QColorDialog::getColor(ColorToQColor(static_cast<TColor>(color)), this);
    if (!c.isValid()) return false;
    color = static_cast<int32_t>(QColorToColor(c));
    return true;
  };
  ChooseFont = [this](QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, this, QStringLiteral("Font"),
                                              QFontDialog::ScalableFonts);
    if (ok) font = chosen;
    return ok;
  };
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, &QDialog::reject);
}

void TVisualizerAttributes::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TVisualizerAttributes::SetPanelColor(QFrame* panel, int32_t color) {
  panel->setProperty("TColor", color);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, ColorToQColor(static_cast<TColor>(color)));
  panel->setPalette(pal);
}

int32_t TVisualizerAttributes::PanelColor(const QFrame* panel) const { return panel->property("TColor").toInt(); }

void TVisualizerAttributes::SetSampleFont(const QFont& font) {
  FSampleFont = font;
  Panel3->setFont(font);
}

void TVisualizerAttributes::FormActivate() {
  SetPanelColor(Panel1, SourceColor);
  SetPanelColor(Panel2, DestColor);
  SetPanelColor(Panel4, DiagColor);
  SetSampleFont(TimelineQFont());
}

void TVisualizerAttributes::PickColor(QFrame* panel) {
  int32_t color = PanelColor(panel);
  if (ChooseColor && ChooseColor(color)) SetPanelColor(panel, color);
}

void TVisualizerAttributes::Button1Click() { PickColor(Panel1); }
void TVisualizerAttributes::Button2Click() { PickColor(Panel2); }
void TVisualizerAttributes::Button6Click() { PickColor(Panel4); }

void TVisualizerAttributes::Button3Click() {
  QFont font = TimelineQFont();
  if (ChooseFont && ChooseFont(font)) {
    // Sizes outside what the timeline is laid out for are pulled in.
    if (font.pointSize() > 0)
      font.setPointSize(std::clamp(font.pointSize(), kMinTimelineFontSize, kMaxTimelineFontSize));
    SetSampleFont(font);
  } else {
    SetSampleFont(TimelineQFont());
  }
}

void TVisualizerAttributes::Button4Click() {
  TFontSpec spec = FontSpecOf(FSampleFont, VisualizerFont.Color, VisualizerFont);
  // A stored name that maps to an installed face keeps its own spelling.
  if (FSampleFont.family() == TimelineQFont().family()) spec.Name = VisualizerFont.Name;
  VisualizerFont = spec;
  SourceColor = PanelColor(Panel1);
  DestColor = PanelColor(Panel2);
  DiagColor = PanelColor(Panel4);
  accept();
}
