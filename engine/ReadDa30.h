#pragma once
// WWG DA-30 reader: sizes of its file header and records.
#include <cstdint>

constexpr int kDa30HeaderSize = 78;

// Largest frame-record body: 28 bytes of fields and 32,768 frame bytes.
constexpr int kDa30MaxBody = 32796;
