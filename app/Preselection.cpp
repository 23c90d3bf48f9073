/*
 * Defines the shared preselection strings and empties them together; a string added here is
 * cleared only if it joins ClearPreselection's list.
 */
#include "app/Preselection.h"

std::string PreselSource;
std::string PreselSourceOUI;
std::string PreselClient;
std::string PreselClientOUI;
std::string PreselServer;
std::string PreselServerOUI;
std::string PreselApp;

void ClearPreselection() {
  for (std::string* text : {&PreselSource, &PreselSourceOUI, &PreselClient, &PreselClientOUI, &PreselServer,
                            &PreselServerOUI, &PreselApp})
    text->clear();
}
