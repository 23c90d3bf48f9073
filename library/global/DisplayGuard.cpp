/*
 * Holds back Qt's log messages while a guard is active, then either replays them or, on a fatal
 * message, prints one line with the likely reason and exits. FMutex covers the active guard and
 * its held list, since messages can come from any thread.
 */
#include "library/global/DisplayGuard.h"

#include <cstdio>
#include <cstdlib>

TDisplayGuard* TDisplayGuard::FActive = nullptr;
std::mutex TDisplayGuard::FMutex;

namespace {

// One line: Qt's texts run over several, with blank lines between.
QString OneLine(const QString& text) { return text.simplified(); }

}  // namespace

TDisplayGuard::TDisplayGuard(const char* program, const char* what) : FProgram(program), FWhat(what) {
  std::lock_guard lock(FMutex);
  FActive = this;
  FPrevious = qInstallMessageHandler(Handler);
}

void TDisplayGuard::End() {
  std::vector<THeld> held;
  {
    std::lock_guard lock(FMutex);
    // A second call, or one on a guard that is no longer active, does nothing, so messages are
    // replayed once.
    if (FActive != this) return;
    qInstallMessageHandler(FPrevious);
    FActive = nullptr;
    // Taking the list out lets the replay run without the mutex.
    held.swap(FHeld);
  }
  for (const THeld& m : held) {
    // The context stores just a pointer, so these bytes must outlive the handler call.
    const QByteArray category = m.Category.toUtf8();
    QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
    if (FPrevious) FPrevious(m.Type, context, m.Message);
    else std::fprintf(stderr, "%s\n", m.Message.toLocal8Bit().constData());
  }
}

void TDisplayGuard::Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::lock_guard lock(FMutex);
  TDisplayGuard* guard = FActive;
  if (!guard) return;
  if (type != QtFatalMsg) {
    guard->FHeld.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
    return;
  }
  // The platform plugin's own word names the reason ("could not connect to
  // display :99"); the fatal text only says that no plugin started.
  QString reason;
  for (const THeld& m : guard->FHeld)
    if (m.Category.startsWith(QLatin1String("qt.qpa")) && m.Type != QtDebugMsg) {
      reason = OneLine(m.Message);
      break;
    }
  // OneLine also trims trailing blanks, so a message ending in an empty display name ends with
  // "display" and gets the hint below.
  if (reason.isEmpty()) reason = OneLine(message.section(QLatin1Char('\n'), 0, 0));
  const char* display = std::getenv("DISPLAY");
  if ((!display || !*display) && reason.endsWith(QLatin1String("display")))
    reason += QLatin1String(" (DISPLAY is not set)");
  std::fprintf(stderr, "%s: no display to show %s on: %s\n", guard->FProgram, guard->FWhat,
               reason.toLocal8Bit().constData());
  // _Exit does not promise to flush streams and skips destructors and exit handlers, so the line
  // is flushed first.
  std::fflush(stderr);
  std::_Exit(1);
}
