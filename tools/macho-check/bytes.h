// Bounds-checked reads from a file held in memory: every read past the end is Malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace macho_check {

struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  std::span<const std::uint8_t> data() const { return data_; }

  std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(little(at, 1)); }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(little(at, 2)); }
  std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(little(at, 4)); }
  std::uint64_t u64(std::size_t at) const { return little(at, 8); }
  // The code signature's structures are big-endian.
  std::uint32_t be32(std::size_t at) const;
  std::uint64_t be64(std::size_t at) const;

  // LEB128 numbers advance `at` past themselves.
  std::uint64_t uleb(std::size_t& at) const;
  std::int64_t sleb(std::size_t& at) const;
  // A NUL-terminated string that must end inside the data.
  std::string cstring(std::size_t at) const;

 private:
  void need(std::size_t at, std::size_t count) const;
  std::uint64_t little(std::size_t at, std::size_t count) const;

  std::span<const std::uint8_t> data_;
};

}  // namespace macho_check
