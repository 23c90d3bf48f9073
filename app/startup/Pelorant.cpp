// The main program.
#include "app/Program.h"
#include "printing/PrintingWindows.h"
#include "toolbox/ToolboxWindows.h"

int main(int argc, char** argv) {
  InstallToolboxWindows();
  InstallPrintingWindows();
  return RunProgram(argc, argv);
}
