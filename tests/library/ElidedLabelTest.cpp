// The elided path text: whatever the room and the path, the lead stays
// whole, the path is cut once in its middle and keeps its file name, and
// the text fits.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include "library/ElidedLabel.h"

namespace {

TEST(ElidedLabelTest, ALongPathIsCutOnceInItsMiddleAndFitsAtEveryWidth) {
  const QFontMetrics fm(QFont(QStringLiteral("Liberation Sans"), 8));
  const QString lead = QStringLiteral("Sun Snoop file ");
  const QString name = QStringLiteral("/eth.snoop");
  const QString ellipsis(QChar(0x2026));
  // The cut is in the middle, so the file name is kept where half the
  // path's room holds it; the folder names vary the path's length, so the
  // cut falls on every kind of character boundary.
  const int least = fm.horizontalAdvance(lead + ellipsis) + 2 * fm.horizontalAdvance(name) + 8;
  for (const QString& folder : {QStringLiteral("open-panel-2"), QStringLiteral("open-panel-11"),
                                QStringLiteral("open-panel-14"), QStringLiteral("a.b-c_d")}) {
    const QString path = QStringLiteral("/tmp/pelorant-test-Z6QZfd/") + folder + QLatin1Char('/') +
                         QString(200, QLatin1Char('f')) + name;
    for (int width = least; width < fm.horizontalAdvance(lead + path); width += 1) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(folder).arg(width).toStdString());
      const QString shown = ElideTail(fm, lead, path, width);
      ASSERT_LE(fm.horizontalAdvance(shown), width) << shown.toStdString();
      ASSERT_EQ(shown.count(ellipsis), 1) << shown.toStdString();
      const QString before = shown.section(ellipsis, 0, 0);
      const QString after = shown.section(ellipsis, 1);
      ASSERT_TRUE(before.startsWith(lead + QLatin1Char('/')) && path.startsWith(before.mid(lead.size())))
          << shown.toStdString();
      ASSERT_TRUE(after.endsWith(name) && path.endsWith(after)) << shown.toStdString();
    }
  }
}

TEST(ElidedLabelTest, APathThatFitsIsShownWhole) {
  const QFontMetrics fm(QFont(QStringLiteral("Liberation Sans"), 8));
  const QString lead = QStringLiteral("Sun Snoop file ");
  const QString path = QStringLiteral("/t/eth.snoop");
  EXPECT_EQ(ElideTail(fm, lead, path, fm.horizontalAdvance(lead + path)), lead + path);
}

}  // namespace
