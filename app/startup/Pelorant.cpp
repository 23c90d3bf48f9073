// The main program.
#include "app/Program.h"
#include "engine/ReadTraceFile.h"
#include "printing/PrintingWindows.h"
#include "toolbox/ToolboxWindows.h"

// Runs the three installers before RunProgram, which blocks until the program ends and supplies
// the exit code.
int main(int argc, char** argv) {
  InstallTraceProcessing();
  InstallToolboxWindows();
  InstallPrintingWindows();
  return RunProgram(argc, argv);
}
