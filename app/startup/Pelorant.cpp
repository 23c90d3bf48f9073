// The main program.
#include "app/startup/Startup.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
