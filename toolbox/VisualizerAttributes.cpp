/*
 * Runs the dialog for the timeline's three colours and its font, and the font dialog it opens.
 * Showing the main dialog copies the global settings into its swatches and sample label, and the
 * pick buttons change only these copies. OK writes the copies back to the globals in one go, while
 * Cancel leaves the globals as they were. The choosers are replaceable functions that report
 * whether something was picked, and a refused pick leaves the copies of the colours alone.
 */
#include "toolbox/VisualizerAttributes.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "library/Colors.h"
#include "library/QtConvert.h"
#include "toolbox/TimelineView.h"

TVisualizerAttributes* VisualizerAttributes = nullptr;

TFontSpec FontSpecOf(const QFont& font, int32_t color, const TFontSpec& previous) {
  // Starting from the previous value keeps whatever fields are not set below.
  TFontSpec spec = previous;
  spec.Name = font.family().toLatin1().toStdString();
  // Qt reports -1 points for a font sized in pixels, so the previous size stands in. The clamp
  // then holds the result to 5 to 14, so 20 is stored as 14 and 3 as 5.
  const int size = font.pointSize() > 0 ? font.pointSize() : previous.Size;
  spec.Size = std::clamp(size, kMinTimelineFontSize, kMaxTimelineFontSize);
  // One bit per attribute: bold and underlined together give 1 + 4 = 5.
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
  // A plain child widget does not paint its palette's Window colour by itself, so without this the
  // swatch would not show the colour that SetPanelColor puts there.
  f->setAutoFillBackground(true);
  return f;
}

bool PickColorWithDialog(QWidget* parent, int32_t& color) {
  const QColor c = QColorDialog::getColor(ColorToQColor(static_cast<TColor>(color)), parent);
  // Cancelling gives an invalid colour. The caller's value is then left untouched and false tells
  // it to change nothing.
  if (!c.isValid()) return false;
  color = static_cast<int32_t>(QColorToColor(c));
  return true;
}

}  // namespace

TTimelineFontDialog::TTimelineFontDialog(const QFont& font, int32_t color, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TimelineFontDialog"));
  setWindowTitle(QStringLiteral("Font"));
  setFont(DesignFont());
  FontBox = new QFontDialog(this);
  FontBox->setObjectName(QStringLiteral("FontBox"));
  // A QDialog is a window of its own even with a parent. Plain widget flags turn it into a child
  // that the layout below can hold.
  FontBox->setWindowFlags(Qt::Widget);
  // The platform's native font dialog cannot be embedded, so Qt's own is asked for. Its buttons
  // are left out because this dialog has its own OK and Cancel.
  FontBox->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts);
  // Set before the signal below is connected, so the starting font does not run through the size
  // limit.
  FontBox->setCurrentFont(font);
  FontBox->setSizeGripEnabled(false);
  // Sizes above what the timeline is laid out for cannot be chosen: one
  // picked from the list or typed falls back to the largest. Small ones are
  // held on OK, so that a size can still be typed digit by digit.
  connect(FontBox, &QFontDialog::currentFontChanged, this, [this](const QFont& chosen) {
    if (chosen.pointSize() <= kMaxTimelineFontSize) return;
    // The zero timer has FontBox as its context, so the call is dropped if the chooser is
    // destroyed first. Setting the held font can raise this signal again, but at 14 points it
    // returns at the test above, so there is no loop.
    QFont held = chosen;
    held.setPointSize(kMaxTimelineFontSize);
    // Not from inside the chooser's own update.
    QTimer::singleShot(0, FontBox, [this, held] { FontBox->setCurrentFont(held); });
  });
  // The embedded chooser's own Escape closes this dialog, not just itself.
  connect(FontBox, &QDialog::rejected, this, &QDialog::reject);
  ColorLabel = new QLabel(QStringLiteral("&Color:"), this);
  ColorLabel->setObjectName(QStringLiteral("ColorLabel"));
  ColorButton = new QPushButton(this);
  ColorButton->setObjectName(QStringLiteral("ColorButton"));
  ColorButton->setFixedSize(64, 25);
  ColorButton->setIconSize(QSize(44, 13));
  ColorButton->setToolTip(QStringLiteral("Font color"));
  ColorLabel->setBuddy(ColorButton);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName(QStringLiteral("Buttons"));
  Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
  Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
  auto* colorRow = new QHBoxLayout;
  colorRow->addWidget(ColorLabel);
  colorRow->addWidget(ColorButton);
  colorRow->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FontBox, 1);
  layout->addLayout(colorRow);
  layout->addWidget(Buttons);
  // Needs ColorButton and FontBox to exist already, since it paints the button's icon and
  // recolours the chooser's sample line.
  SetColor(color);
  ChooseColor = [this](int32_t& c) { return PickColorWithDialog(this, c); };
  connect(ColorButton, &QPushButton::clicked, this, [this] { ColorButtonClick(); });
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QFont TTimelineFontDialog::SelectedFont() const { return FontBox->currentFont(); }

void TTimelineFontDialog::SetColor(int32_t color) {
  FColor = color;
  QPixmap swatch(ColorButton->iconSize());
  swatch.fill(ColorToQColor(static_cast<TColor>(color)));
  {
    // The inner block ends the painter before the icon takes the pixmap.
    QPainter p(&swatch);
    p.setPen(Qt::black);
    // A one-pixel pen draws an outline one pixel wider and taller than its rectangle. Taking one
    // off each keeps the right and bottom edges inside the 44 x 13 swatch.
    p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
  }
  ColorButton->setIcon(QIcon(swatch));
  // Qt's sample line shows the text in the colour too.
  for (QGroupBox* box : FontBox->findChildren<QGroupBox*>())
    for (QLineEdit* sample : box->findChildren<QLineEdit*>()) {
      // Only line edits inside a group box get here, so the chooser's other edits keep their
      // normal text colour.
      QPalette pal = sample->palette();
      pal.setColor(QPalette::Text, ColorToQColor(static_cast<TColor>(color)));
      sample->setPalette(pal);
    }
}

void TTimelineFontDialog::ColorButtonClick() {
  // The chooser works on a copy, so FColor changes only through SetColor and stays in step with
  // the swatch. An empty chooser function is skipped, because calling one would throw.
  int32_t color = FColor;
  if (ChooseColor && ChooseColor(color)) SetColor(color);
}

TVisualizerAttributes::TVisualizerAttributes(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("VisualizerAttributes"));
  setWindowTitle(QStringLiteral("Flarimond Display Attributes"));
  setFont(DesignFont());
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
  // Starting colours only: each show of the dialog replaces them with the stored settings.
  SetPanelColor(Panel1, 0xFF0000);
  SetPanelColor(Panel2, 0x808000);
  SetPanelColor(Panel4, 0x0000FF);

  ChooseColor = [this](int32_t& color) { return PickColorWithDialog(this, color); };
  // The caller's font and colour are written only after OK, so a cancelled dialog leaves both as
  // they came in.
  ChooseFont = [this](QFont& font, int32_t& color) {
    TTimelineFontDialog dialog(font, color, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    font = dialog.SelectedFont();
    color = dialog.SelectedColor();
    return true;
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
  // Loading on show discards picks left over from an earlier visit that ended with Cancel.
  FormActivate();
}

void TVisualizerAttributes::SetPanelColor(QFrame* panel, int32_t color) {
  // The property holds the exact number that PanelColor reads back and OK stores. The palette is
  // for display only, so the value never has to be recovered from a QColor.
  panel->setProperty("TColor", color);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, ColorToQColor(static_cast<TColor>(color)));
  panel->setPalette(pal);
}

int32_t TVisualizerAttributes::PanelColor(const QFrame* panel) const { return panel->property("TColor").toInt(); }

void TVisualizerAttributes::SetSampleFont(const QFont& font, int32_t color) {
  // These two members are what OK commits and the label only shows them, so both are set together
  // here.
  FSampleFont = font;
  FSampleColor = color;
  Panel3->setFont(font);
  QPalette pal = Panel3->palette();
  pal.setColor(QPalette::WindowText, ColorToQColor(static_cast<TColor>(color)));
  Panel3->setPalette(pal);
}

void TVisualizerAttributes::FormActivate() {
  SetPanelColor(Panel1, SourceColor);
  SetPanelColor(Panel2, DestColor);
  SetPanelColor(Panel4, DiagColor);
  // TimelineQFont gives the installed face, whose name can differ from the stored one.
  // Button4Click allows for that when it stores the name.
  SetSampleFont(TimelineQFont(), VisualizerFont.Color);
}

void TVisualizerAttributes::PickColor(QFrame* panel) {
  int32_t color = PanelColor(panel);
  if (ChooseColor && ChooseColor(color)) SetPanelColor(panel, color);
}

void TVisualizerAttributes::Button1Click() { PickColor(Panel1); }
void TVisualizerAttributes::Button2Click() { PickColor(Panel2); }
void TVisualizerAttributes::Button6Click() { PickColor(Panel4); }

void TVisualizerAttributes::Button3Click() {
  // Starts from the committed font and not from the sample. If the sample shows an uncommitted 12
  // points over a committed 9 and the chooser is cancelled, the branch below puts the sample back
  // to 9.
  QFont font = TimelineQFont();
  int32_t color = VisualizerFont.Color;
  if (ChooseFont && ChooseFont(font, color)) {
    // Sizes outside what the timeline is laid out for are pulled in.
    if (font.pointSize() > 0)
      font.setPointSize(std::clamp(font.pointSize(), kMinTimelineFontSize, kMaxTimelineFontSize));
    SetSampleFont(font, color);
  } else {
    SetSampleFont(TimelineQFont(), VisualizerFont.Color);
  }
}

void TVisualizerAttributes::Button4Click() {
  // Built before VisualizerFont is overwritten, because the old value supplies the fallback size,
  // the unchanged fields and perhaps the name.
  TFontSpec spec = FontSpecOf(FSampleFont, FSampleColor, VisualizerFont);
  // A stored name that maps to an installed face keeps its own spelling.
  if (FSampleFont.family() == TimelineQFont().family()) spec.Name = VisualizerFont.Name;
  VisualizerFont = spec;
  SourceColor = PanelColor(Panel1);
  DestColor = PanelColor(Panel2);
  DiagColor = PanelColor(Panel4);
  // Comes last, so code that reacts to the accepted dialog already finds the new settings.
  accept();
}
