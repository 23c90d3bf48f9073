// The registration program: VostrelProject CAPTION PROGRAM LOGFILE.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "regtool/VostrelMain.h"

namespace {

QtMessageHandler gPreviousHandler = nullptr;

// Without a display Qt ends the program through abort(); a setup program
// gets a failed run and a reason instead.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "VostrelProject: no display to show the progress window on: %s\n",
                 message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(vsSomeFailed);
  }
  if (gPreviousHandler) gPreviousHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3) return vsWrongArguments;
  // Qt sees no argument of ours: a caption such as "-platform" would
  // otherwise be taken as its option.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  gPreviousHandler = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(qtArgc, qtArgv);
  qInstallMessageHandler(gPreviousHandler);
  return RunVostrel(args);
}
