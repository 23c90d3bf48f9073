// The registration program: VostrelProject CAPTION PROGRAM LOGFILE.
#include <QApplication>
#include <cstdio>

#include "library/global/DisplayGuard.h"
#include "platform/RootEnvironment.h"
#include "regtool/VostrelMain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3) return vsWrongArguments;
  // Before the display guard and Qt read the environment or any file there.
  if (const std::string refusal = ForeignFolderInEnvironment("VostrelProject"); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return vsSomeFailed;
  }
  // Qt sees no argument of ours: a caption such as "-platform" would
  // otherwise be taken as its option.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  // Without a display a setup program gets a failed run and a reason.
  TDisplayGuard display("VostrelProject", "the progress window");
  QApplication app(qtArgc, qtArgv);
  display.End();
  return RunVostrel(args);
}
