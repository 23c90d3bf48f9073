#pragma once
// Qt ends a program through abort(), with a core and several lines of
// platform-plugin text, when it finds no display to open windows on. While a
// TDisplayGuard lives (around the construction of the QApplication), that
// end becomes one line on standard error,
//   "<program>: no display to show <what> on: <reason>",
// and exit status 1. Messages Qt gives on the way are held back; once the
// application stands, End passes them on as they came.
#include <QString>
#include <QtGlobal>
#include <mutex>
#include <vector>

class TDisplayGuard {
 public:
  TDisplayGuard(const char* program, const char* what);
  ~TDisplayGuard() { End(); }
  TDisplayGuard(const TDisplayGuard&) = delete;
  TDisplayGuard& operator=(const TDisplayGuard&) = delete;

  // Restores the message handler found at creation and replays the held
  // messages through it.
  void End();

 private:
  struct THeld {
    QtMsgType Type;
    QString Category;
    QString Message;
  };
  static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

  // The guard whose handler is installed: a message handler gets no pointer.
  static TDisplayGuard* FActive;
  static std::mutex FMutex;

  const char* FProgram;
  const char* FWhat;
  QtMessageHandler FPrevious = nullptr;
  std::vector<THeld> FHeld;
};
