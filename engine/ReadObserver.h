#pragma once
// Observer reader: what the last header read gave.
#include <cstdint>

int32_t ObserverVersion();  // format version digit of the header text
bool ObserverVersion6();    // version 6 or later: stored lengths include the FCS
