// SHA-256 (FIPS 180-4), for the code signature's page hashes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace macho_check {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> data);

}  // namespace macho_check
