// Little-endian integers in byte buffers: the container's and the WAV
// file's byte order on every host. Values are assembled byte by byte, never
// through a host struct or a host-order load.
#pragma once

#include <cstdint>

namespace zor2wav {

inline std::uint16_t get_u16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t get_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(get_u16le(p)) | static_cast<std::uint32_t>(get_u16le(p + 2)) << 16;
}

inline void put_u16le(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_u32le(std::uint8_t* p, std::uint32_t value) {
  put_u16le(p, static_cast<std::uint16_t>(value));
  put_u16le(p + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace zor2wav
