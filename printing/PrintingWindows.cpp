/*
 * Hooks the timeline renderer and four printing windows into the program, giving each window one
 * function that creates it and another that nulls its global pointer.
 */
#include "printing/PrintingWindows.h"

#include "app/Program.h"
#include "printing/Preview.h"
#include "printing/PrintSelection.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "printing/TimelinePages.h"

void InstallPrintingWindows() {
  SetTimelinePageRenderer(&ToolboxTimelinePages());
  // The maker sets the global as it creates the window, since code such as SendPrintStatus tests
  // such a pointer before use.
  InstallWindowMaker(
      "PreviewForm", [] { return PreviewForm = new TPreviewForm(); }, [] { PreviewForm = nullptr; });
  InstallWindowMaker(
      "PrintSelectionForm", [] { return PrintSelectionForm = new TPrintSelectionForm(); },
      [] { PrintSelectionForm = nullptr; });
  InstallWindowMaker(
      "PrintSelectionForm2", [] { return PrintSelectionForm2 = new TPrintSelectionForm2(); },
      [] { PrintSelectionForm2 = nullptr; });
  InstallWindowMaker(
      "PrintStatusForm", [] { return PrintStatusForm = new TPrintStatusForm(); }, [] { PrintStatusForm = nullptr; });
}
