#pragma once
// UTF-8 steps for the text files the platform writes and reads (desktop
// entries, hives exported as UTF-16).
#include <cstdint>
#include <string>

// True when s is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool IsUtf8(const std::string& s);

// Appends code point cp (at most U+10FFFF) to out as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);
