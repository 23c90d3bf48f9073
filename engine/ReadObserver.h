#pragma once
// Observer reader state, taken from the file header.
#include <cstdint>

extern int32_t ObserverVersion;  // format version digit of the header text
extern bool ObserverVersion6;    // version 6 or later: stored lengths include the FCS
extern bool ObserverHeaderRead;  // header mode read the 113-byte header
