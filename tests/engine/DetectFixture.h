/*
 * Builds a byte string field by field and writes it to disk as a trace file. The numeric setters
 * go through Text, which grows the buffer to fit, overwrites in place and returns the object, so
 * calls chain until Str hands the bytes to WriteTraceFixture.
 */
#pragma once
// Small trace-file headers built in the detection and probing tests.
#include <cstdint>
#include <filesystem>
#include <string>

#include "TestEnv.h"

class THeaderBytes {
 public:
  explicit THeaderBytes(size_t size = 200) : b_(size, '\0') {}
  THeaderBytes& Text(size_t at, const std::string& s) {
    // Growing first keeps at inside the string; std::string::replace throws when the position is
    // past the end.
    Fit(at + s.size());
    b_.replace(at, s.size(), s);
    return *this;
  }
  THeaderBytes& U8(size_t at, uint8_t v) { return Text(at, std::string(1, char(v))); }
  THeaderBytes& U16(size_t at, uint16_t v) { return Text(at, Le(v, 2)); }
  THeaderBytes& U32(size_t at, uint32_t v) { return Text(at, Le(v, 4)); }
  THeaderBytes& U16BE(size_t at, uint16_t v) { return Text(at, Be(v, 2)); }
  THeaderBytes& U32BE(size_t at, uint32_t v) { return Text(at, Be(v, 4)); }
  THeaderBytes& Size(size_t n) {
    b_.resize(n, '\0');
    return *this;
  }
  const std::string& Str() const { return b_; }
  size_t Length() const { return b_.size(); }

 private:
  void Fit(size_t n) {
    if (b_.size() < n) b_.resize(n, '\0');
  }
  // Low byte first: Le(0x1001, 2) gives 01 10, while Be gives 10 01 for the same value.
  static std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  }
  static std::string Be(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += char(v >> (8 * i));
    return s;
  }
  std::string b_;
};

// Writes bytes under a fresh folder as relName (which may hold folders).
inline std::string WriteTraceFixture(const std::string& relName, const std::string& bytes) {
  const std::string path = testenv::MakeTempDir("detect") + "/" + relName;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testenv::WriteFileBytes(path, bytes);
  return path;
}
