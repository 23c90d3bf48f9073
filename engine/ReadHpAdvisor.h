#pragma once
// HP Internet Advisor (pre-Win95) reader: the size of its file header.
#include <cstdint>

constexpr int kHpAdvisorHeaderSize = 128;
