// The fake's Core Foundation: objects with type ids and retain counts, CFNumbers that report
// lossy reads, CFStrings held as UTF-16, and the shared state and control API.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "state.h"

namespace ttsremote::applefake {

std::recursive_mutex& lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

State& state() {
  static State s;
  return s;
}

Array::~Array() {
  for (const auto value : values) releaseObject(alive(value));
}

Dictionary::~Dictionary() {
  for (const auto& [key, value] : entries) {
    releaseObject(alive(key));
    releaseObject(alive(value));
  }
}

Object* alive(CFTypeRef reference) {
  const auto* object = static_cast<const Object*>(reference);
  if (reference == nullptr || state().alive.count(object) == 0) return nullptr;
  return const_cast<Object*>(object);
}

void retainObject(Object* object) {
  if (object != nullptr && !object->constant) ++object->retainCount;
}

namespace {

// What the simulated desktop is told when the last reference to a source or an event goes.
void freed(Object* object) {
  if (auto* source = dynamic_cast<EventSource*>(object)) {
    platform::releaseSource(simContext(), static_cast<platform::SourceRef>(source->handle));
  } else if (auto* event = dynamic_cast<Event*>(object)) {
    platform::releaseEvent(simContext(), static_cast<platform::EventRef>(event->handle));
  }
}

}  // namespace

void releaseObject(Object* object) {
  if (object == nullptr || object->constant) return;
  if (--object->retainCount > 0) return;
  auto& s = state();
  s.alive.erase(object);
  --s.mortal;
  freed(object);
  delete object;
}

void autorelease(Object* object) {
  auto& s = state();
  if (s.pools.empty()) {
    ++s.counters.unpooledAutoreleases;  // leaked on the real system
    return;
  }
  s.pools.back().objects.push_back(object);
}

platform::Context* simContext() {
  const auto& s = state();
  return s.pools.empty() ? nullptr : s.pools.back().context;
}

std::u16string utf16Of(std::string_view utf8, bool* valid) {
  std::u16string units;
  *valid = false;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return {};
    }
    if (i + length > utf8.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    if (code < 0x10000) {
      units.push_back(static_cast<char16_t>(code));
    } else {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
    i += length;
  }
  *valid = true;
  return units;
}

namespace {

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8Of(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
      code = 0x10000 + ((char32_t{units[i]} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
      ++i;
    } else if (isHigh(units[i]) || isLow(units[i])) {
      code = 0xFFFD;
    }
    appendUtf8(out, code);
  }
  return out;
}

String* makeStringObject(std::u16string units, bool constant) {
  auto* string = constant ? makeConstant<String>() : make<String>();
  string->units = std::move(units);
  return string;
}

std::string text(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string text(CGPoint point) { return "(" + text(point.x) + "," + text(point.y) + ")"; }

std::string hex(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

void logCall(std::string line) { state().calls.push_back(std::move(line)); }

namespace {

enum class Width { int8, int16, int32, int64, float32, float64, unknown };

Width widthOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return Width::int8;
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return Width::int16;
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return Width::int32;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: return Width::int64;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return Width::float32;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: return Width::float64;
    default: return Width::unknown;
  }
}

template <typename T>
bool writeInteger(const Number& number, void* out) {
  constexpr auto low = static_cast<Integer>(std::numeric_limits<T>::min());
  constexpr auto high = static_cast<Integer>(std::numeric_limits<T>::max());
  T value = 0;
  bool exact = false;
  if (number.floating) {
    const double truncated = std::trunc(number.real);
    exact = truncated == number.real && truncated >= static_cast<double>(low) &&
            truncated <= static_cast<double>(high);
    if (!std::isnan(truncated)) {
      const double clamped = std::fmin(std::fmax(truncated, static_cast<double>(low)),
                                       static_cast<double>(high));
      value = clamped >= static_cast<double>(high) ? std::numeric_limits<T>::max()
                                                   : static_cast<T>(clamped);
    }
  } else {
    exact = number.integer >= low && number.integer <= high;
    value = static_cast<T>(number.integer);  // the low bits, as an approximation
  }
  std::memcpy(out, &value, sizeof value);
  return exact;
}

template <typename T>
bool writeReal(const Number& number, void* out) {
  T value = 0;
  bool exact = false;
  if (number.floating) {
    value = static_cast<T>(number.real);
    exact = std::isnan(number.real) || static_cast<double>(value) == number.real;
  } else {
    value = static_cast<T>(number.integer);
    exact = static_cast<Integer>(value) == number.integer;
  }
  std::memcpy(out, &value, sizeof value);
  return exact;
}

bool equal(const Object* a, const Object* b) {
  if (a == b) return true;
  const auto* stringA = dynamic_cast<const String*>(a);
  const auto* stringB = dynamic_cast<const String*>(b);
  if (stringA != nullptr && stringB != nullptr) return stringA->units == stringB->units;
  const auto* numberA = dynamic_cast<const Number*>(a);
  const auto* numberB = dynamic_cast<const Number*>(b);
  if (numberA != nullptr && numberB != nullptr && numberA->floating == numberB->floating) {
    return numberA->floating ? numberA->real == numberB->real
                             : numberA->integer == numberB->integer;
  }
  return false;
}

Number* makeNumberObject(CFNumberType type, bool floating, Integer integer, double real) {
  auto* number = make<Number>();
  number->type = type;
  const auto width = widthOf(type);
  number->floating = width == Width::float32 || width == Width::float64;
  // Stored as the type holds it, the way CFNumberCreate converts what it is given.
  const double asReal = floating ? real : static_cast<double>(integer);
  switch (width) {
    case Width::int8: number->integer = static_cast<std::int8_t>(floating ? real : integer); break;
    case Width::int16: number->integer = static_cast<std::int16_t>(floating ? real : integer); break;
    case Width::int32: number->integer = static_cast<std::int32_t>(floating ? real : integer); break;
    case Width::int64:
    case Width::unknown: number->integer = floating ? static_cast<std::int64_t>(real) : integer; break;
    case Width::float32: number->real = static_cast<float>(asReal); break;
    case Width::float64: number->real = asReal; break;
  }
  return number;
}

}  // namespace

// ----- Control ---------------------------------------------------------------------------------

Health health() {
  FAKE_LOCKED;
  Health health = s.counters;
  health.liveObjects = s.mortal;
  health.openPools = s.pools.size();
  return health;
}

std::vector<std::string> calls() {
  FAKE_LOCKED;
  return s.calls;
}

void setHostApplicationUnlocked(bool present);  // appkit.cpp

void reset() {
  FAKE_LOCKED;
  s.calls.clear();
  s.counters = {};
  if (s.windowList != nullptr) releaseObject(alive(s.windowList));
  s.windowList = nullptr;
  s.version = {14, 0, 0};
  s.mainThread = true;
  setHostApplicationUnlocked(false);
}

void setSystemVersion(NSOperatingSystemVersion version) {
  FAKE_LOCKED;
  s.version = version;
}

void setMainThread(bool main) {
  FAKE_LOCKED;
  s.mainThread = main;
}

void replaceWindowList(CFArrayRef list) {
  FAKE_LOCKED;
  if (s.windowList != nullptr) releaseObject(alive(s.windowList));
  s.windowList = nullptr;
  if (auto* object = aliveAs<Array>(list)) {
    retainObject(object);
    s.windowList = list;
  }
}

CFNumberRef makeNumber(CFNumberType type, std::int64_t value) {
  FAKE_LOCKED;
  return reinterpret_cast<CFNumberRef>(makeNumberObject(type, false, value, 0));
}

CFNumberRef makeNumber(CFNumberType type, double value) {
  FAKE_LOCKED;
  return reinterpret_cast<CFNumberRef>(makeNumberObject(type, true, 0, value));
}

CFNumberRef makeUnsignedNumber(std::uint64_t value) {
  FAKE_LOCKED;
  auto* number = make<Number>();
  number->type = kCFNumberSInt64Type;
  number->integer = value;
  return reinterpret_cast<CFNumberRef>(number);
}

CFStringRef makeString(std::string_view utf8) {
  bool valid = false;
  auto units = utf16Of(utf8, &valid);
  FAKE_LOCKED;
  if (!valid) ++s.counters.badUses;
  return reinterpret_cast<CFStringRef>(makeStringObject(std::move(units), false));
}

CFStringRef makeString(std::u16string_view units) {
  FAKE_LOCKED;
  return reinterpret_cast<CFStringRef>(makeStringObject(std::u16string(units), false));
}

CFArrayRef makeArray(const std::vector<CFTypeRef>& values) {
  FAKE_LOCKED;
  auto* array = make<Array>();
  for (const auto value : values) {
    if (auto* object = alive(value)) {
      retainObject(object);
      array->values.push_back(value);
    } else {
      ++s.counters.badUses;
    }
  }
  return reinterpret_cast<CFArrayRef>(array);
}

CFDictionaryRef makeDictionary(const std::vector<std::pair<CFTypeRef, CFTypeRef>>& entries) {
  FAKE_LOCKED;
  auto* dictionary = make<Dictionary>();
  for (const auto& [key, value] : entries) {
    auto* keyObject = alive(key);
    auto* valueObject = alive(value);
    if (keyObject == nullptr || valueObject == nullptr) {
      ++s.counters.badUses;
      continue;
    }
    retainObject(keyObject);
    retainObject(valueObject);
    dictionary->entries.emplace_back(key, value);
  }
  return reinterpret_cast<CFDictionaryRef>(dictionary);
}

CFIndex retainCount(CFTypeRef reference) {
  FAKE_LOCKED;
  const auto* object = alive(reference);
  return object == nullptr ? 0 : object->retainCount;
}

}  // namespace ttsremote::applefake

// ----- The Core Foundation API ------------------------------------------------------------------

namespace ttsremote::apple {

using namespace applefake;

extern "C" {

void CFRelease(CFTypeRef reference) {
  FAKE_LOCKED;
  if (reference == nullptr) {
    ++s.counters.nullReleases;
    return;
  }
  auto* object = alive(reference);
  if (object == nullptr || object->constant) {
    ++s.counters.badReleases;
    return;
  }
  if (auto* source = dynamic_cast<EventSource*>(object)) {
    logCall("CFRelease(source#" + std::to_string(source->handle) + ")");
  } else if (auto* event = dynamic_cast<Event*>(object)) {
    logCall("CFRelease(event#" + std::to_string(event->handle) + ")");
  }
  releaseObject(object);
}

CFTypeID CFGetTypeID(CFTypeRef reference) {
  FAKE_LOCKED;
  const auto* object = alive(reference);
  if (object == nullptr) {
    ++s.counters.badUses;
    return 0;
  }
  return object->type;
}

CFTypeID CFArrayGetTypeID(void) { return kArrayTypeID; }
CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryTypeID; }
CFTypeID CFNumberGetTypeID(void) { return kNumberTypeID; }
CFTypeID CFStringGetTypeID(void) { return kStringTypeID; }

CFIndex CFArrayGetCount(CFArrayRef reference) {
  FAKE_LOCKED;
  const auto* array = aliveAs<Array>(reference);
  if (array == nullptr) {
    ++s.counters.badUses;
    return 0;
  }
  return static_cast<CFIndex>(array->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef reference, CFIndex index) {
  FAKE_LOCKED;
  const auto* array = aliveAs<Array>(reference);
  if (array == nullptr || index < 0 || static_cast<std::size_t>(index) >= array->values.size()) {
    ++s.counters.badUses;
    return nullptr;
  }
  return array->values[static_cast<std::size_t>(index)];
}

const void* CFDictionaryGetValue(CFDictionaryRef reference, const void* key) {
  FAKE_LOCKED;
  auto* dictionary = aliveAs<Dictionary>(reference);
  const auto* keyObject = alive(key);
  if (dictionary == nullptr || keyObject == nullptr) {
    ++s.counters.badUses;
    return nullptr;
  }
  dictionary->beforeLookup(keyObject);
  for (const auto& [entryKey, value] : dictionary->entries) {
    if (equal(alive(entryKey), keyObject)) return value;
  }
  return nullptr;
}

Boolean CFNumberIsFloatType(CFNumberRef reference) {
  FAKE_LOCKED;
  const auto* number = aliveAs<Number>(reference);
  if (number == nullptr) {
    ++s.counters.badUses;
    return false;
  }
  return number->floating;
}

Boolean CFNumberGetValue(CFNumberRef reference, CFNumberType type, void* out) {
  FAKE_LOCKED;
  const auto* number = aliveAs<Number>(reference);
  if (number == nullptr || out == nullptr) {
    ++s.counters.badUses;
    return false;
  }
  switch (widthOf(type)) {
    case Width::int8: return writeInteger<std::int8_t>(*number, out);
    case Width::int16: return writeInteger<std::int16_t>(*number, out);
    case Width::int32: return writeInteger<std::int32_t>(*number, out);
    case Width::int64: return writeInteger<std::int64_t>(*number, out);
    case Width::float32: return writeReal<float>(*number, out);
    case Width::float64: return writeReal<double>(*number, out);
    case Width::unknown: break;
  }
  ++s.counters.badUses;
  return false;
}

CFIndex CFStringGetLength(CFStringRef reference) {
  FAKE_LOCKED;
  const auto* string = aliveAs<String>(reference);
  if (string == nullptr) {
    ++s.counters.badUses;
    return 0;
  }
  return static_cast<CFIndex>(string->units.size());
}

CFIndex CFStringGetBytes(CFStringRef reference, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  FAKE_LOCKED;
  const auto* string = aliveAs<String>(reference);
  const auto size = string == nullptr ? 0 : static_cast<CFIndex>(string->units.size());
  if (string == nullptr || encoding != kCFStringEncodingUTF8 || range.location < 0 ||
      range.length < 0 || range.location + range.length > size) {
    ++s.counters.badUses;
    if (usedBufLen != nullptr) *usedBufLen = 0;
    return 0;
  }
  const auto& units = string->units;
  const auto end = static_cast<std::size_t>(range.location + range.length);
  CFIndex converted = 0;
  CFIndex used = 0;
  for (auto i = static_cast<std::size_t>(range.location); i < end;) {
    std::string bytes;
    std::size_t taken = 1;
    if (isHigh(units[i]) && i + 1 < end && isLow(units[i + 1])) {
      appendUtf8(bytes, 0x10000 + ((char32_t{units[i]} - 0xD800) << 10) +
                            (char32_t{units[i + 1]} - 0xDC00));
      taken = 2;
    } else if (isHigh(units[i]) || isLow(units[i])) {
      if (lossByte == 0) break;  // no UTF-8 form, and no stand-in asked for
      bytes.push_back(static_cast<char>(lossByte));
    } else {
      appendUtf8(bytes, units[i]);
    }
    const auto length = static_cast<CFIndex>(bytes.size());
    if (buffer != nullptr) {
      if (used + length > maxBufLen) break;
      std::memcpy(buffer + used, bytes.data(), bytes.size());
    }
    used += length;
    converted += static_cast<CFIndex>(taken);
    i += taken;
  }
  if (usedBufLen != nullptr) *usedBufLen = used;
  return converted;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
  FAKE_LOCKED;
  if (bytes == nullptr || numBytes < 0 || encoding != kCFStringEncodingUTF8) {
    ++s.counters.badUses;
    return nullptr;
  }
  bool valid = false;
  auto units = utf16Of(std::string_view(reinterpret_cast<const char*>(bytes),
                                        static_cast<std::size_t>(numBytes)),
                       &valid);
  if (!valid) return nullptr;
  return reinterpret_cast<CFStringRef>(makeStringObject(std::move(units), false));
}

}  // extern "C"

}  // namespace ttsremote::apple
