#include "app/PeerMapLayout.h"

const char* const kOverflowLabel = "OVERFLOW      ";

TDensityResult MarkPeerMap(const TPeerMapOptions&) { return {}; }
TPeerMapScene BuildPeerMapScene(const TPeerMapOptions&, const TDensityResult&, int width, int height,
                                const TTextMeasure&, const std::function<int32_t(int)>&) {
  TPeerMapScene s;
  s.Width = width;
  s.Height = height;
  return s;
}
