// The main program.
#include "app/Program.h"
#include "toolbox/ToolboxWindows.h"

int main(int argc, char** argv) {
  // Comes before RunProgram, whose result becomes the process's exit status.
  InstallToolboxWindows();
  return RunProgram(argc, argv);
}
