#include "engine/Trace.h"

TFrameRec FrameRec;
