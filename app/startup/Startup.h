#pragma once
// The program block: the application object, which routes exceptions that
// reach the event loop to the application's handler; every window created
// once at start-up in the fixed order and destroyed in reverse at the end;
// the message loop between. It knows every window, so it sits above the
// toolbox and printing; the tests that start the program link it too.
#include <QApplication>

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The application's name, title and icon; captions stay exactly the windows' own.
void SetApplicationNames();

// Start-up from the splash deadline to the main window, in the fixed order.
void CreateWindows();
// Destroys every window in reverse creation order, the main window first,
// then says once when the settings could not be saved or had to be reset.
void DestroyWindows();

// The whole program: application, windows, message loop, end.
int RunProgram(int argc, char** argv);
