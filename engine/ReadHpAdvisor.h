#pragma once
// HP Internet Advisor (pre-Win95) reader state: the 128-byte file header.
#include <cstdint>

constexpr int kHpAdvisorHeaderSize = 128;
extern uint8_t HpAdvisorHeader[kHpAdvisorHeaderSize];
