// Event hook components and the dropped-files catcher.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "library/OrvoClasses.h"

namespace {

// A type from Qt's user range, which QWidget gives no meaning to, so the counts change only when a
// test sends the event.
constexpr auto kProbe = static_cast<QEvent::Type>(QEvent::User + 11);

// Counts the probe events that reach it.
class ProbeWidget : public QWidget {
 public:
  int probes = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kProbe) {
      ++probes;
      // The probe ends here. All other events go on to QWidget, so the control still works as a
      // normal widget.
      return true;
    }
    return QWidget::event(e);
  }
};

// The caller must keep the returned object until the event has been sent, because drag and drop
// events store only a pointer to it.
std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls) {
  auto mime = std::make_unique<QMimeData>();
  mime->setUrls(urls);
  return mime;
}

bool DragEnter(QWidget* w, const QMimeData* mime) {
  QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  // Starts out refused, so an accepted event means that the receiver accepted it.
  e.setAccepted(false);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}

// A drop as the desktop delivers it: the drag enters, then it is dropped.
bool Drop(QWidget* w, const QMimeData* mime, QPoint at) {
  // QApplication passes a drop to the widget that accepted the drag before it. Without this step
  // the drop would reach nobody, and a refused drag ends the same way.
  DragEnter(w, mime);
  QDropEvent e(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  e.setAccepted(false);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}

}  // namespace

TEST(MessageHook, HandledEventsStopUnansweredOnesPassUnchanged) {
  ProbeWidget control;
  TCustomControlMessageComponent hook;
  hook.SetControl(&control);
  bool handle = true;
  intptr_t seenResult = -1;
  int seen = 0;
  hook.OnMessage = [&](QObject* sender, TMessage& m, bool& handled) {
    EXPECT_EQ(sender, &hook);
    // The hook sees the control's other events too, so they are let through before anything is
    // counted.
    if (m.Event->type() != kProbe) return;
    ++seen;
    handled = handle;
  };
  QEvent probe(kProbe);
  QApplication::sendEvent(&control, &probe);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(control.probes, 0) << "handled with Result 0 is answered";

  // Calls the hook without going through the control, to see the result itself. The handler sets
  // handled but leaves Result at 0, and WndProc turns that into 1.
  TMessage direct{&probe, 0};
  hook.WndProc(direct);
  seenResult = direct.Result;
  EXPECT_EQ(seenResult, 1);

  handle = false;
  QApplication::sendEvent(&control, &probe);
  EXPECT_EQ(control.probes, 1) << "unanswered events reach the control";

  hook.SetControl(nullptr);
  handle = true;
  QApplication::sendEvent(&control, &probe);
  // The three are the first send, the direct WndProc call and the send left unanswered. The last
  // send came after unhooking and reached only the control.
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(control.probes, 2) << "unhooked: the control is on its own again";
}

TEST(FileCatcher, TakesTheLocalFilesOfADropInOrderWithThePoint) {
  QWidget form;
  TFileCatcher catcher(&form);
  EXPECT_EQ(catcher.WinControl(), &form) << "an owning widget is the drop target";
  EXPECT_TRUE(form.acceptDrops());
  int drops = 0;
  catcher.OnDropFiles = [&](QObject*) { ++drops; };

  const QString longName = "/tmp/" + QString(300, QLatin1Char('n')) + ".cap";
  // The remote address sits between two local files, so the test shows both that it is left out
  // and that the others keep their order.
  const auto mime = Urls({QUrl::fromLocalFile("/tmp/first trace.enc"), QUrl("https://example.com/remote.cap"),
                          QUrl::fromLocalFile(longName)});
  EXPECT_TRUE(DragEnter(&form, mime.get()));
  EXPECT_TRUE(Drop(&form, mime.get(), QPoint(12, 34)));
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(catcher.Files(), (QStringList{"/tmp/first trace.enc", longName})) << "names kept whole";
  EXPECT_EQ(catcher.DropPoint(), QPoint(12, 34));

  const auto second = Urls({QUrl::fromLocalFile("/tmp/b.cap")});
  Drop(&form, second.get(), QPoint(1, 2));
  EXPECT_EQ(drops, 2);
  EXPECT_EQ(catcher.Files(), QStringList{"/tmp/b.cap"}) << "a second drop replaces the first";

  const auto remoteOnly = Urls({QUrl("https://example.com/x.cap")});
  // With no local file among the addresses the drag is already refused, so the handler isn't
  // called and the earlier list stays.
  EXPECT_FALSE(DragEnter(&form, remoteOnly.get()));
  Drop(&form, remoteOnly.get(), QPoint(3, 3));
  EXPECT_EQ(drops, 2) << "nothing local, nothing dropped";
  EXPECT_EQ(catcher.Files(), QStringList{"/tmp/b.cap"});
}

TEST(FileCatcher, MovesToAnotherControlAndLetsGoOfAFreedOne) {
  QWidget first;
  auto second = std::make_unique<QWidget>();
  TFileCatcher catcher;
  int drops = 0;
  catcher.OnDropFiles = [&](QObject*) { ++drops; };
  catcher.SetWinControl(&first);
  // Changing the target also undoes the first hook: that widget stops accepting drops and its
  // events no longer reach the catcher.
  catcher.SetWinControl(second.get());
  EXPECT_FALSE(first.acceptDrops());
  EXPECT_TRUE(second->acceptDrops());
  const auto mime = Urls({QUrl::fromLocalFile("/tmp/a.cap")});
  Drop(&first, mime.get(), QPoint(1, 1));
  EXPECT_EQ(drops, 0) << "the first control is no longer hooked";
  Drop(second.get(), mime.get(), QPoint(1, 1));
  EXPECT_EQ(drops, 1);

  second.reset();
  // The pointer becomes null when the widget is destroyed, so the next SetWinControl has no old
  // control to let go of.
  EXPECT_EQ(catcher.WinControl(), nullptr);
  catcher.SetWinControl(&first);
  EXPECT_TRUE(first.acceptDrops());
}
