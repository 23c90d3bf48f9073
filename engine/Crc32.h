#pragma once
// The frame check sequence behind EthernetCrc32 (declared in engine/Trace.h,
// with Crc32Table). On x86-64 CPUs with carry-less multiply it folds sixteen
// bytes per step (faster than the tables from the shortest frame on); other
// CPUs go through slicing-by-16 tables.

#include <cstddef>
#include <cstdint>

// Same contract and results as EthernetCrc32, always through the tables, so
// tests can check both paths on one machine.
uint32_t EthernetCrc32Portable(const void* data, int32_t len);

// The plain CRC-32 of any number of bytes (no minimum length): the value a
// frame's stored FCS holds, for telling whether a frame carries one.
uint32_t Crc32Of(const void* data, size_t len);
