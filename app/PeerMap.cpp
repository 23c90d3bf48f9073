/*
 * Builds the peer map widget and turns its control settings into a cached picture. A change of
 * mode, key, filter or density updates the widget's state or the filter bits in the record trees
 * and then reaches Relayout. That collects the options, has the records marked, fits the key box
 * and density bar, builds FScene and calls Render. Render needs just FScene and FHighlight, so a
 * right-click can highlight a label without recomputing positions. The medium and the trees are
 * globals outside the widget, so ResetAfterNewTrace must run when they change.
 */
#include "app/PeerMap.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/Preselection.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "library/Colors.h"
#include "library/OrvoPanels.h"
#include "library/QtConvert.h"

namespace {

// Clamped to 1 because Qt rejects a point size of zero or less. Measuring in Relayout and drawing
// in Render both take their font from here, so text widths match the picture.
QFont MapFont(int size) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(std::max(size, 1));
  return f;
}

// Read from the global at each call, not stored, so the key tables follow the medium of the
// current trace.
bool TokenRingTrace() { return MediaType == mtTokenRing; }

// Forwards one widget's resizes.
class TResizeWatch : public QObject {
 public:
  // The watched widget becomes the parent and deletes the watch with itself, which is why callers
  // may drop the pointer that new returns.
  TResizeWatch(QWidget* w, std::function<void()> f) : QObject(w), FOnResize(std::move(f)) { w->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && FOnResize) FOnResize();
    // The base filter returns false, so the widget still receives its own resize event. The
    // callback has run before that, but the widget's size is already the new one.
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> FOnResize;
};

// A caption left in the default text colour stays readable on the dark key
// colours (navy, blue, black).
QColor KeyTextColor(TColor back, TColor text) {
  const QColor b = ColorToQColor(back);
  // The weighted sum is the perceived brightness from 0 to 1. Pure blue gives 0.114 and pure red
  // 0.299, both under 0.35, so their captions turn white; pure green gives 0.587 and keeps the
  // dark text. A text colour set by the mode is left as it is.
  if (text == clBtnText && 0.299 * b.redF() + 0.587 * b.greenF() + 0.114 * b.blueF() < 0.35) return Qt::white;
  return ColorToQColor(text);
}

constexpr int kPanel6Height = 46;
constexpr int kPanel7Width = 257;
constexpr int kPanel7Height = 32;

}  // namespace

// ---------------------------------------------------------------------------

void TPeerMapPaintBox::SetPicture(const QPixmap& p) {
  FPicture = p;
  // Only schedules a paint. RightClick follows it with repaint() because its popup handler may
  // block before the event loop gets to the scheduled one.
  update();
}

void TPeerMapPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, FPicture);
}

void TPeerMapPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize();
}

// Reports any button; the handler set in BuildControls picks out the right one. The base class is
// not called, so the press stays accepted and does not travel on to the parent widget.
void TPeerMapPaintBox::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event->button(), event->position().toPoint());
}

// ---------------------------------------------------------------------------

TPeerMapView::TPeerMapView(TPeerMapKind kind, QWidget* parent) : QWidget(parent), FKind(kind) {
  setObjectName(QStringLiteral("PeerMapView"));
  // The state lists must exist before the key boxes can report clicks, and FMode must be set
  // before BuildControls, which checks the matching radio button.
  for (int m = 0; m < kPeerMapModes; ++m) FKeyStates[size_t(m)].assign(size_t(PeerKeyStateCount(kind, m)), true);
  FKeyColors = DesignKeyColors(kind);
  FMode = kind == TPeerMapKind::Station ? 1 : 0;
  BuildControls();
}

void TPeerMapView::BuildControls() {
  const bool station = FKind == TPeerMapKind::Station;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  CanvasPanel1 = new TCanvasPanel(this);
  CanvasPanel1->setObjectName(QStringLiteral("CanvasPanel1"));
  CanvasPanel1->SetBevelOuter(bvNone);
  outer->addWidget(CanvasPanel1);
  auto* cl = new QHBoxLayout(CanvasPanel1);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);

  // The key panel scrolls when the window is lower than its controls, so
  // none of them is drawn over another at the window's least size.
  KeyScroll = new QScrollArea(CanvasPanel1);
  KeyScroll->setObjectName(QStringLiteral("KeyScroll"));
  KeyScroll->setFrameShape(QFrame::NoFrame);
  KeyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  KeyScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  KeyScroll->setWidgetResizable(true);
  Panel3 = new QWidget;
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFixedWidth(station ? 99 : 100);
  // The design's 8-point face: the captions are sized for it.
  QFont small(QStringLiteral("Liberation Sans"));
  small.setPointSize(8);
  Panel3->setFont(small);
  auto* pl = new QVBoxLayout(Panel3);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  KeyScroll->setWidget(Panel3);
  cl->addWidget(KeyScroll);

  // Builds one group of radio buttons whose group id equals the position in the items array, so an
  // id can serve directly as mode or filter index. The rows start at 16, 33 and 50; the last ends
  // at 67, inside the fixed height of 70.
  auto radioGroup = [&](const char* name, const char* caption, QButtonGroup*& group,
                        std::array<QRadioButton*, 3>& items, std::initializer_list<const char*> texts) {
    auto* g = new QGroupBox(QString::fromLatin1(caption), Panel3);
    g->setObjectName(QString::fromLatin1(name));
    g->setFixedHeight(70);
    group = new QButtonGroup(g);
    int i = 0;
    for (const char* t : texts) {
      auto* r = new QRadioButton(QString::fromLatin1(t), g);
      r->setGeometry(4, 16 + 17 * i, Panel3->width() - 6, 17);
      group->addButton(r, i);
      items[size_t(i)] = r;
      ++i;
    }
    pl->addWidget(g);
    return g;
  };
  if (station)
    ModeRadioGroup = radioGroup("IDRadioGroup", "Identification", FModeGroup, ModeItems,
                                {"Errors", "Encapsulation", "Protocol"});
  else
    ModeRadioGroup = radioGroup("ProtocolRadioGroup", "Protocol", FModeGroup, ModeItems, {"IP", "IPX", "IPX-Hops"});
  // Checked before the group's signal is connected at the end of this method, so building the
  // controls starts no mode change.
  ModeItems[size_t(FMode)]->setChecked(true);
  DestinationRadioGroup = radioGroup("DestinationRadioGroup", "Destination", FDestinationGroup, DestinationItems,
                                     {"All", "Broadcast", "Non-Broadcast"});
  DestinationItems[0]->setChecked(true);

  GroupBox1 = new QGroupBox(QStringLiteral("Key"), Panel3);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setFixedHeight(station ? 323 : 263);
  const int keyCount = station ? 14 : 11;
  for (int i = 0; i < keyCount; ++i) {
    // The lower-case name is a placeholder: Relayout writes the mode's caption and shows the boxes
    // that the mode uses.
    auto* k = new QCheckBox(QString::fromLatin1(PeerKeyName(FKind, i)).toLower(), GroupBox1);
    k->setObjectName(QString::fromLatin1(PeerKeyName(FKind, i)));
    // Rows are 20 pixels apart. The fourteenth starts at 41 + 20 * 13 = 301 and ends at 318,
    // within the station box of 323; the eleventh ends at 258, within the network box of 263.
    k->setGeometry(4, 41 + 20 * i, 90, 17);
    k->setChecked(true);
    // Without this the box would not paint the Window colour that Relayout puts in its palette,
    // and the key would show no colour.
    k->setAutoFillBackground(true);
    k->hide();
    connect(k, &QCheckBox::toggled, this, [this, i] { KeyClick(i); });
    Keys[size_t(i)] = k;
  }
  auto button = [&](const char* name, const char* caption, int x, int how) {
    auto* b = new QPushButton(QString::fromLatin1(caption), GroupBox1);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 15, 28, 22);
    connect(b, &QPushButton::clicked, this, [this, how] { SetAllKeys(how); });
    return b;
  };
  Button1 = button("Button1", "On", 4, 1);
  Button2 = button("Button2", "Off", 35, 0);
  Button3 = button("Button3", "Inv", 66, 2);
  pl->addWidget(GroupBox1);
  pl->addStretch(1);

  auto* names = new QWidget(Panel3);
  names->setObjectName(QStringLiteral("NamesPanel"));
  auto* nl = new QVBoxLayout(names);
  nl->setContentsMargins(4, 2, 2, 2);
  nl->setSpacing(2);
  SmartNames2 = new QCheckBox(QStringLiteral("SmartNames"), names);
  SmartNames2->setObjectName(QStringLiteral("SmartNames2"));
  SmartNames2->setChecked(true);
  ShowOUI2 = new QCheckBox(station ? QStringLiteral("Show OUI") : QStringLiteral("Show IPX OUI"), names);
  ShowOUI2->setObjectName(station ? QStringLiteral("ShowOUI2") : QStringLiteral("ShowIPXOUI2"));
  ShowOUI2->setChecked(true);
  // The network map starts in IP mode, where this choice does not apply. ModeChange and
  // ResetAfterNewTrace enable it for the two IPX modes.
  ShowOUI2->setEnabled(false);
  nl->addWidget(SmartNames2);
  nl->addWidget(ShowOUI2);
  pl->addWidget(names);
  connect(SmartNames2, &QCheckBox::toggled, this, [this] { Relayout(); });
  connect(ShowOUI2, &QCheckBox::toggled, this, [this] { Relayout(); });

  Panel2 = new QWidget(CanvasPanel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  cl->addWidget(Panel2, 1);
  PaintBox1 = new TPeerMapPaintBox(Panel2);
  PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
  SpeedButton1 = new QToolButton(Panel2);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setToolTip(QStringLiteral("Copy graphic to clipboard"));
  SpeedButton1->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  SpeedButton1->setFixedSize(25, 25);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { CopyToClipboard(); });
  Panel6 = new QWidget(Panel2);
  Panel6->setObjectName(QStringLiteral("Panel6"));
  Panel6->hide();
  Panel7 = new QWidget(Panel6);
  Panel7->setObjectName(QStringLiteral("Panel7"));
  Panel7->setFixedSize(kPanel7Width, kPanel7Height);
  auto* dl = new QHBoxLayout(Panel7);
  dl->setContentsMargins(2, 2, 2, 2);
  auto* less = new QLabel(QStringLiteral("Less"), Panel7);
  less->setTextFormat(Qt::PlainText);
  auto* more = new QLabel(QStringLiteral("More"), Panel7);
  more->setTextFormat(Qt::PlainText);
  MapDensity = new QSlider(Qt::Horizontal, Panel7);
  MapDensity->setObjectName(QStringLiteral("MapDensity"));
  MapDensity->setRange(1, 20);
  MapDensity->setValue(20);
  MapDensity->setSingleStep(1);
  MapDensity->setPageStep(1);
  MapDensity->setTickPosition(QSlider::NoTicks);
  dl->addWidget(less);
  dl->addWidget(MapDensity, 1);
  dl->addWidget(more);
  // Taken before the signal is connected, so the first real move is compared with the starting
  // position.
  LastDensity = MapDensity->value();
  connect(MapDensity, &QSlider::valueChanged, this, [this] { MapDensityChange(); });

  new TResizeWatch(Panel2, [this] { LayoutPanel2(); });
  new TResizeWatch(KeyScroll, [this] { FitKeyScroll(); });
  FitKeyScroll();
  // Skips the relayout when the scene already has the paint box's size, for example when a resize
  // event arrives after Relayout has used the new size.
  PaintBox1->OnResize = [this] {
    if (PaintBox1->width() != FScene.Width || PaintBox1->height() != FScene.Height) Relayout();
  };
  PaintBox1->OnMouseDown = [this](Qt::MouseButton b, QPoint p) {
    if (b == Qt::RightButton) RightClick(p.x(), p.y());
  };

  // Switching radio buttons reports twice, once for the item released and once for the one
  // checked. The test on checked lets a single mode change through, and FMode is written before
  // ModeChange reads it.
  connect(FModeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && id != FMode) {
      FMode = id;
      ModeChange();
    }
  });
  connect(FDestinationGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Relayout();
  });
}

void TPeerMapView::FitKeyScroll() {
  // The scroll bar comes beside the panel, not over its captions.
  const QWidget& keyPanel = *Panel3;
  // The minimum height of Panel3 comes from its layout, so this must be called again after the key
  // box changes height.
  const bool scrolls = keyPanel.minimumSizeHint().height() > KeyScroll->height();
  const int width = keyPanel.width() + (scrolls ? KeyScroll->verticalScrollBar()->sizeHint().width() : 0);
  // Setting the width resizes KeyScroll, which calls this method again through its resize watch.
  // The second call finds the width in place and stops there.
  if (KeyScroll->width() != width || KeyScroll->minimumWidth() != width) KeyScroll->setFixedWidth(width);
}

void TPeerMapView::LayoutPanel2() {
  // The map's area holds the map and, below it when shown, the density bar
  // with its slider in the middle.
  const QWidget& mapArea = *Panel2;
  QWidget& densityBar = *Panel6;
  QWidget& densitySlider = *Panel7;
  const int w = mapArea.width(), h = mapArea.height();
  int mapHeight = h;
  // isHidden() tells whether the bar itself was hidden. isVisible() would also be false while the
  // window is not yet on screen, and the bar would get no room.
  if (!densityBar.isHidden()) {
    mapHeight = std::max(0, h - kPanel6Height);
    densityBar.setGeometry(0, mapHeight, w, kPanel6Height);
    // A narrow map narrows the slider; "Less" and "More" stay in view.
    const int barWidth = std::min(kPanel7Width, w);
    densitySlider.setFixedWidth(barWidth);
    // Centres the slider panel: with w = 800 it stands at x = (800 - 257) / 2 = 271 and y = (46 -
    // 32) / 2 = 7.
    densitySlider.move((w - barWidth) / 2, (kPanel6Height - kPanel7Height) / 2);
  }
  // May fire the paint box's OnResize and so Relayout. When Relayout itself called this method,
  // its guard drops that nested call.
  PaintBox1->setGeometry(0, 0, w, mapHeight);
  SetCopyButton();
}

void TPeerMapView::SetCopyButton() {
  QToolButton& copyButton = *SpeedButton1;
  copyButton.move(Panel2->width() - 25, 1);
  // The button and the paint box are siblings in Panel2, so the button must be raised to stay
  // above the map.
  copyButton.raise();
}

int TPeerMapView::ModeIndex() const { return FMode; }

// Leaves FMode alone: the radio button's signal handler compares the new id with FMode, and
// writing it here would make that handler skip the mode change. An index out of range is ignored.
void TPeerMapView::SetModeIndex(int index) {
  if (index < 0 || index >= kPeerMapModes || index == FMode) return;
  ModeItems[size_t(index)]->setChecked(true);  // runs the mode change
}

// checkedId() is -1 when nothing is checked; that is read as item 0, "All".
int TPeerMapView::DestinationIndex() const { return std::max(FDestinationGroup->checkedId(), 0); }

void TPeerMapView::SetDestinationIndex(int index) {
  if (index < 0 || index > 2) return;
  DestinationItems[size_t(index)]->setChecked(true);
}

// Carries one key box's state to the remembered states of the mode and to the records. A key can
// stand for several categories: "DEC" in the station's protocol mode switches three. Keys beyond
// the mode's list are ignored.
void TPeerMapView::KeyClick(int key) {
  const TPeerKeyMode& mode = PeerKeyMode(FKind, FMode, TokenRingTrace());
  if (key < 0 || size_t(key) >= mode.Keys.size() || Keys[size_t(key)] == nullptr) return;
  const bool checked = Keys[size_t(key)]->isChecked();
  std::vector<bool>& states = FKeyStates[size_t(FMode)];
  if (size_t(key) < states.size()) states[size_t(key)] = checked;
  bool changed = false;
  for (uint8_t category : mode.Keys[size_t(key)].Categories) {
    // The hop number travels as the category. ApplyNodeKey takes it as its second argument and
    // changes no node, since Relayout passes the hop states on as options.
    if (mode.Filter == fkHops)
      changed |= ApplyNodeKey(0, category, checked);
    else if (FKind == TPeerMapKind::Network)
      changed |= ApplyNodeKey(category, -1, checked);
    else
      changed |= ApplyStationKey(mode.Filter, category, checked);
  }
  // A key whose categories occur in no record causes no redraw. ModeChange clears FKeysLive while
  // it runs through the keys, so that one relayout follows instead of one per key.
  if (changed && FKeysLive) Relayout();
}

// Loads the remembered states of the new mode into the key boxes and writes them to the records
// again through KeyClick. FMode must already hold the new mode.
void TPeerMapView::ModeChange() {
  FKeysLive = false;
  const TPeerKeyMode& mode = PeerKeyMode(FKind, FMode, TokenRingTrace());
  const std::vector<bool>& states = FKeyStates[size_t(FMode)];
  for (size_t i = 0; i < mode.Keys.size() && i < Keys.size(); ++i) {
    if (Keys[i] == nullptr) continue;
    {
      // Blocked so that setChecked does not run KeyClick by signal; the explicit call below runs
      // it once, even when the box's state did not change.
      const QSignalBlocker block(Keys[i]);
      Keys[i]->setChecked(i < states.size() ? bool(states[i]) : true);
    }
    KeyClick(int(i));
  }
  // Relayout hides the box for a mode without visible keys, so it is shown again here first.
  // Relayout then hides it once more if the new mode needs that.
  if (FKind == TPeerMapKind::Station)
    GroupBox1->show();
  else
    ShowOUI2->setEnabled(FMode != 0);
  FKeysLive = true;
  Relayout();
}

void TPeerMapView::SetAllKeys(int how) {
  std::vector<bool>& states = FKeyStates[size_t(FMode)];
  const size_t n = std::min(states.size(), size_t(PeerKeyButtonCount(FKind)));
  // Writes the states alone; ModeChange then copies them to the boxes and the records. Inverting
  // on, off, on gives off, on, off.
  for (size_t i = 0; i < n; ++i) states[i] = how == 2 ? !states[i] : how == 1;
  ModeChange();
}

void TPeerMapView::MapDensityChange() {
  if (MapDensity->value() == LastDensity) return;
  LastDensity = MapDensity->value();
  Relayout();
}

void TPeerMapView::ResetAfterNewTrace() {
  const bool tokenRing = TokenRingTrace();
  int mode = FMode;
  if (FKind == TPeerMapKind::Station) {
    mode = 1;
    ModeItems[0]->setText(QString::fromLatin1(PeerModeCaption(FKind, 0, tokenRing)));
  } else {
    // The mode stays unless its kind of sender is missing. The IP test comes last, so a trace with
    // neither kind ends in mode 1, IPX.
    if (IpxSenderCount == 0) mode = 0;
    if (IpSenderCount == 0) mode = 1;
  }
  // The new records show every category: only the controls and the
  // remembered states need resetting, without a repaint per key.
  for (auto& states : FKeyStates) std::fill(states.begin(), states.end(), true);
  for (QCheckBox* k : Keys) {
    if (k == nullptr) continue;
    const QSignalBlocker block(k);
    k->setChecked(true);
  }
  {
    // Blocking the group stops idToggled, and with it ModeChange, while the radio buttons still
    // exclude each other.
    const QSignalBlocker block(FModeGroup);
    FMode = mode;
    ModeItems[size_t(mode)]->setChecked(true);
  }
  {
    const QSignalBlocker block(FDestinationGroup);
    DestinationItems[0]->setChecked(true);
  }
  if (FKind == TPeerMapKind::Station)
    GroupBox1->show();
  else
    ShowOUI2->setEnabled(FMode != 0);
  FHighlight = -1;
  Relayout();
}

void TPeerMapView::Relayout() {
  // Showing the density bar below resizes the paint box, which asks for a relayout. That call is
  // dropped, because this run reads the new size further down.
  if (FInRelayout) return;
  FInRelayout = true;
  const bool tokenRing = TokenRingTrace();
  TPeerMapOptions o;
  o.Kind = FKind;
  o.Mode = FMode;
  o.TokenRing = tokenRing;
  o.Destination = DestinationIndex();
  o.SmartNames = SmartNames2->isChecked();
  o.ShowOUI = ShowOUI2->isChecked();
  o.DensityPosition = MapDensity->value();
  o.DensityMax = MapDensity->maximum();
  for (size_t h = 0; h < o.HopKeys.size(); ++h)
    o.HopKeys[h] = h < FKeyStates[2].size() ? bool(FKeyStates[2][h]) : true;

  // The key box of the mode.
  const TPeerKeyMode& mode = PeerKeyMode(FKind, FMode, tokenRing);
  // Works on the stored colours, so a key that the mode leaves unset keeps the colour it had
  // before.
  ApplyModeColors(FKeyColors, mode);
  o.KeyColors = FKeyColors;
  GroupBox1->setFixedHeight(mode.BoxHeight);
  if (!mode.BoxVisible) GroupBox1->hide();
  for (size_t i = 0; i < Keys.size(); ++i) {
    QCheckBox* k = Keys[i];
    if (k == nullptr) continue;
    if (i < mode.Keys.size()) {
      k->setText(QString::fromLatin1(mode.Keys[i].Caption));
      QPalette p = k->palette();
      p.setColor(QPalette::Window, ColorToQColor(FKeyColors.Back[i]));
      p.setColor(QPalette::Button, ColorToQColor(FKeyColors.Back[i]));
      p.setColor(QPalette::WindowText, KeyTextColor(FKeyColors.Back[i], FKeyColors.Text[i]));
      k->setPalette(p);
      k->show();
    } else {
      k->hide();
    }
  }
  FitKeyScroll();  // the key box's height follows the mode

  // Marking comes before the scene because its result decides whether the density bar is shown,
  // and the bar takes 46 pixels from the map's height.
  const TDensityResult marks = MarkPeerMap(o);
  if (QWidget& densityBar = *Panel6; marks.Bar != !densityBar.isHidden()) {
    densityBar.setVisible(marks.Bar);
    LayoutPanel2();
  }

  // Keeps one metrics object per font size, since labels are measured repeatedly. Adding a size to
  // a std::map does not move the others, so the returned references stay valid.
  std::map<int, QFontMetrics> metrics;
  auto fm = [&](int size) -> const QFontMetrics& {
    auto it = metrics.find(size);
    if (it == metrics.end()) it = metrics.emplace(size, QFontMetrics(MapFont(size))).first;
    return it->second;
  };
  FScene = BuildPeerMapScene(
      o, marks, PaintBox1->width(), PaintBox1->height(),
      [&](const std::string& text, int size) {
        return int32_t(fm(size).horizontalAdvance(Latin1(text)));
      },
      [&](int size) { return int32_t(fm(size).height()); });
  // The highlight is an index into the labels of the old scene and means nothing in the new one.
  FHighlight = -1;
  Render();
  FInRelayout = false;
}

void TPeerMapView::Render() {
  // At least one pixel each way: a painter cannot open on an empty pixmap.
  const int w = std::max(1, FScene.Width), h = std::max(1, FScene.Height);
  QPixmap pix(w, h);
  pix.fill(ColorToQColor(clBtnFace, palette()));
  QPainter p(&pix);
  const QFont font = MapFont(FScene.Layout.FontSize);
  p.setFont(font);
  const QFontMetrics fm(font);
  auto drawLabel = [&](const TPeerLabel& l, TColor color) {
    p.setPen(ColorToQColor(color, palette()));
    // drawText takes the baseline, so the ascent is added to the label's top edge.
    p.drawText(l.Rect.Left, l.Rect.Top + fm.ascent(), QString::fromLatin1(l.Text.data(), qsizetype(l.Text.size())));
  };
  const size_t n = FScene.Labels.size();
  for (size_t i = 0; i < n; ++i) {
    const TPeerLabel& l = FScene.Labels[i];
    // Stations sharing the overflow slot stack up: only the top one shows.
    if (l.Slot == kPeerMapSlots && i + 1 < n) continue;
    drawLabel(l, l.Color);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const TPeerLine& line : FScene.Lines) {
    p.setPen(QPen(ColorToQColor(line.Color, palette()), line.Width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(line.X1, line.Y1, line.X2, line.Y2);
  }
  const TPeerMapLayout& l = FScene.Layout;
  p.setPen(QPen(ColorToQColor(clBtnShadow, palette()), 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRect(l.CX - l.Radius, l.CY - l.Radius, 2 * l.Radius, 2 * l.Radius));
  // Drawn last, over lines and ring, so that the highlighted text is not crossed by them. The
  // index is checked against the current scene.
  if (FHighlight >= 0 && size_t(FHighlight) < n) drawLabel(FScene.Labels[size_t(FHighlight)], clHighlight);
  p.end();
  PaintBox1->SetPicture(pix);
}

// The first source label under the point wins. The hit holds copies of the label's data, because
// the popup handler may cause a relayout that replaces FScene; after the handler returns, the
// label is not touched again.
bool TPeerMapView::RightClick(int x, int y) {
  for (size_t i = 0; i < FScene.Labels.size(); ++i) {
    const TPeerLabel& l = FScene.Labels[i];
    if (!l.Source || !PeerLabelHit(l.Rect, x, y)) continue;
    TPeerMapHit hit;
    hit.Address = l.Address;
    hit.Ipx = l.Ipx;
    hit.Label = l.Rect;
    QPoint offset(65, 23);
    if (FKind == TPeerMapKind::Station) {
      ClickedStation = l.Address;
    } else {
      const TNetStationNode* node =
          NetTree.Find(reinterpret_cast<const uint8_t*>(l.Address.data()), l.Address.size());
      if (node == nullptr) return false;  // the records changed since the picture
      // This hand-over names a source only: a server or Protocol/App text
      // left by the client/server grid would pick another conversation.
      ClearPreselection();
      if (l.Ipx) {
        PreselSource = IpxToText(l.Address, false, false);
        PreselSourceOUI = IpxToText(l.Address, false, true);
        offset = QPoint(0, -22);
      } else {
        PreselSource = IpToText(l.Address, false);
        offset = QPoint(-35, -22);
      }
      hit.DlcCaption = DlcCaptionText(*node);
      ClickedNode = l.Address;
    }
    FHighlight = int(i);
    Render();
    PaintBox1->repaint();
    // Adds the label's position and an offset by kind to the window frame's corner. With the frame
    // at (100, 50) and a label at (200, 120), a station gives (365, 193) and an IP node (265,
    // 148).
    const QPoint global = window()->frameGeometry().topLeft() + QPoint(l.Rect.Left, l.Rect.Top) + offset;
    if (OnPopupRequest) OnPopupRequest(hit, global);
    FHighlight = -1;
    Render();
    return true;
  }
  return false;
}

// Hides the copy button for the grab and then restores the state it had, so a button that was
// hidden before stays hidden.
QImage TPeerMapView::CopyPicture() {
  const bool shown = !SpeedButton1->isHidden();
  SpeedButton1->hide();
  const QImage img = CanvasPanel1->GrabRect(TRect{0, 0, CanvasPanel1->width(), CanvasPanel1->height()});
  SpeedButton1->setVisible(shown);
  return img;
}

void TPeerMapView::CopyToClipboard() {
  SpeedButton1->hide();
  // Repaints at once, so the hidden button is gone from the panel before the copy is taken.
  CanvasPanel1->repaint();
  CanvasPanel1->CopyRectToClipboard(TRect{0, 0, CanvasPanel1->width(), CanvasPanel1->height()});
  SpeedButton1->show();
}
