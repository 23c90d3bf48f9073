#pragma once
// The placement store: where each window that keeps its position was last,
// under its object name. Needs nothing of the main window, so any window
// calls it, before the main window exists and after it is gone.
#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QScrollArea;
class QWidget;

inline constexpr const char* kPlacementKey = "\\Software\\Orvo Group\\Pelorant\\4.03\\Display";

// The registry value of a placement: 17 bytes, little-endian, the fields
// back to back.
struct TFormPlacement {
  int32_t Height = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  uint8_t WindowState = 0;  // 0 normal, 1 minimized, 2 maximized
  bool operator==(const TFormPlacement&) const = default;
};
constexpr size_t FormPlacementSize = 17;

std::vector<uint8_t> EncodeFormPlacement(const TFormPlacement& p);
// nullopt unless the bytes are 17, width and height are positive and the
// state is 0 to 2.
std::optional<TFormPlacement> DecodeFormPlacement(const std::vector<uint8_t>& bytes);
// Fits a normal or minimized placement onto a screen of the given size.
void ClampFormPlacement(TFormPlacement& p, int32_t screenWidth, int32_t screenHeight);

bool RestoreFormPlacement(QWidget* form, bool restoreSize);
void SaveFormPlacement(QWidget* form);
// Shows the window, out of its minimized state, raised and active.
void ShowWindowNormal(QWidget* form);

// Moves a normal or minimized window so that it lies wholly inside the
// available area of its screen (a placement written on a larger or another
// screen, or a design position that runs past the edge). A window larger
// than the area shrinks to it, but never below its least size; one not
// placed yet keeps its position to the window manager. Before the window
// manager has framed the window its frame is a guess; the fit is made
// again once the window is shown in its frame, and then moves only a
// window that had a position of its own.
void KeepFormOnScreen(QWidget* form);

// A window whose content sits in a scroll area that fills it edge to edge.
// Where the window's screen has room for the content, the window's least
// size is the content's (a fixed window keeps the content's size), so it
// looks and grows as it would without the scroll area; where the screen has
// not, the window takes the room there is and its content scrolls. The
// control the keyboard moves to is scrolled into sight. KeepFormOnScreen
// sizes the window to its screen again.
void ScrollContentWhenSmall(QWidget* form, QScrollArea* scroll, bool fixedSize);

// Keeps the control that takes the keyboard focus in sight in the scroll
// area.
void ScrollToFocus(QScrollArea* scroll);

// The least size of a window whose content needs `content` and may scroll:
// the content's size where room has it, else the room, with the scroll bar
// (bar pixels across) that then shows taken into account.
QSize ScrolledLeastSize(const QSize& content, const QSize& room, int bar);

// The fit itself: geometry holds the outer (frame) position and the
// window's own size, frameExtra what the frame adds to that size (borders
// across, title bar and borders down). Returns the position and size the
// window takes.
QRect FitIntoArea(const QRect& geometry, const QRect& area, const QSize& least, const QSize& frameExtra);

// One axis of that fit. pos is the outer edge, size the window's own
// (inner) size, frame what the window manager adds around it. A window
// too large for the area shrinks, not below least, and then starts at the
// area's near edge; one that sticks out moves back in.
void FitAxis(int32_t& pos, int32_t& size, int32_t areaPos, int32_t areaSize, int32_t least = 0, int32_t frame = 0);
