#include "text.h"

#include <cstring>

namespace ttsremote {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// For a lead byte: the sequence length and the range of its second byte, per the table of
// well-formed UTF-8 byte sequences. Length 0 means the byte cannot start a sequence.
struct Lead {
  int length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string decodeUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    const Lead lead = leadOf(byte);
    // The maximal subpart: the lead and every following byte that can still continue it.
    std::size_t end = i + 1;
    if (lead.length > 0 && end < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[end]);
      if (second >= lead.secondLow && second <= lead.secondHigh) {
        ++end;
        while (end < i + static_cast<std::size_t>(lead.length) && end < bytes.size() &&
               isContinuation(static_cast<unsigned char>(bytes[end]))) {
          ++end;
        }
      }
    }
    if (lead.length > 0 && end == i + static_cast<std::size_t>(lead.length)) {
      text.append(bytes.substr(i, end - i));
    } else {
      text.append(kReplacement);
    }
    i = end;
  }
  return text;
}

std::string textArgument(const char* bytes) {
  if (bytes == nullptr) return {};
  return decodeUtf8(std::string_view(bytes, std::strlen(bytes)));
}

}  // namespace ttsremote
