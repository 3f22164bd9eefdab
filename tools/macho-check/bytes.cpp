#include "bytes.h"

#include <cstring>

namespace macho_check {
namespace {

constexpr int kLebPayloadBits = 7;
constexpr std::uint8_t kLebPayload = 0x7f;
constexpr std::uint8_t kLebMore = 0x80;
constexpr std::uint8_t kLebSign = 0x40;
constexpr int kLebMaxShift = 63;

}  // namespace

void Bytes::need(std::size_t at, std::size_t count) const {
  if (at > data_.size() || count > data_.size() - at) throw Malformed("a read runs past the end of its table");
}

std::uint64_t Bytes::little(std::size_t at, std::size_t count) const {
  need(at, count);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{data_[at + i]} << (8 * i);
  return value;
}

std::uint32_t Bytes::be32(std::size_t at) const {
  need(at, 4);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | data_[at + i];
  return value;
}

std::uint64_t Bytes::be64(std::size_t at) const { return std::uint64_t{be32(at)} << 32 | be32(at + 4); }

std::uint64_t Bytes::uleb(std::size_t& at) const {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += kLebPayloadBits) {
    if (shift > kLebMaxShift) throw Malformed("a LEB128 number is too long");
    const std::uint8_t byte = u8(at++);
    value |= std::uint64_t{static_cast<std::uint8_t>(byte & kLebPayload)} << shift;
    if (!(byte & kLebMore)) return value;
  }
}

std::int64_t Bytes::sleb(std::size_t& at) const {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += kLebPayloadBits) {
    if (shift > kLebMaxShift) throw Malformed("a LEB128 number is too long");
    const std::uint8_t byte = u8(at++);
    value |= std::uint64_t{static_cast<std::uint8_t>(byte & kLebPayload)} << shift;
    if (!(byte & kLebMore)) {
      shift += kLebPayloadBits;
      if ((byte & kLebSign) && shift <= kLebMaxShift) value |= ~std::uint64_t{0} << shift;
      return static_cast<std::int64_t>(value);
    }
  }
}

std::string Bytes::cstring(std::size_t at) const {
  if (at >= data_.size()) throw Malformed("a string lies past the end of its table");
  const void* end = std::memchr(data_.data() + at, 0, data_.size() - at);
  if (end == nullptr) throw Malformed("a string has no end");
  return std::string(reinterpret_cast<const char*>(data_.data() + at),
                     static_cast<const std::uint8_t*>(end) - (data_.data() + at));
}

}  // namespace macho_check
