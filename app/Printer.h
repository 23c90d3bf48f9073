#pragma once
// The program's one printer, shared by the print commands, and the
// platform's dialog that sets it up.
class QPrinter;
class QWidget;

QPrinter& ProgramPrinter();
// The printer set-up dialog, modal over parent; true when the user took it.
bool PrinterSetupDialog(QWidget* parent);
