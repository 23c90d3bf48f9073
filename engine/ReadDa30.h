#pragma once
// DA-30 reader state: the file header.
#include <cstdint>

constexpr int kDa30HeaderSize = 78;
extern uint8_t Da30Header[kDa30HeaderSize];
extern bool Da30HeaderRead;

// Largest frame-record body: 28 bytes of fields and 32,768 frame bytes.
constexpr int kDa30MaxBody = 32796;
