// Text arguments: the host's C strings, copied into text of our own.
#pragma once

#include <string>
#include <string_view>

namespace ttsremote {

// Decodes bytes as UTF-8, replacing each maximal subpart of an ill-formed sequence with U+FFFD
// (the Unicode standard's recommended practice). The result is always valid UTF-8.
std::string decodeUtf8(std::string_view bytes);

// Reads a host string up to its first NUL and decodes it. A null pointer is taken as the empty
// text: the host owns the pointer, and crashing inside its process is the worse fault.
std::string textArgument(const char* bytes);

}  // namespace ttsremote
