#pragma once
// EtherPeek/TokenPeek reader: the size of its file header.
#include <cstdint>

constexpr int kPeekHeaderSize = 50;
