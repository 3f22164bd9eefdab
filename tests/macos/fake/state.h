// Private to the fake: its objects, its one lock, and the state every part of it shares.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "apple.h"
#include "fake.h"
#include "platform.h"

namespace ttsremote::applefake {

using namespace apple;

// Wide enough for every integer a CFNumber holds, unsigned 64-bit values too.
__extension__ typedef __int128 Integer;

// Type ids: any distinct values do; these are the fake's own.
inline constexpr CFTypeID kStringTypeID = 7;
inline constexpr CFTypeID kDictionaryTypeID = 18;
inline constexpr CFTypeID kArrayTypeID = 19;
inline constexpr CFTypeID kNumberTypeID = 22;
inline constexpr CFTypeID kEventSourceTypeID = 301;
inline constexpr CFTypeID kEventTypeID = 302;
inline constexpr CFTypeID kInstanceTypeID = 400;  // any Objective-C object of the fake

struct Object {
  explicit Object(CFTypeID typeID) : type(typeID) {}
  virtual ~Object() = default;
  CFTypeID type;
  long retainCount = 1;
  bool constant = false;  // lives as long as the library; retain and release do nothing
};

struct String : Object {
  String() : Object(kStringTypeID) {}
  std::u16string units;
};

struct Number : Object {
  Number() : Object(kNumberTypeID) {}
  CFNumberType type = kCFNumberSInt64Type;  // the type it was made with
  bool floating = false;
  Integer integer = 0;
  double real = 0;
};

struct Array : Object {
  Array() : Object(kArrayTypeID) {}
  ~Array() override;
  std::vector<CFTypeRef> values;  // each retained
};

struct Dictionary : Object {
  Dictionary() : Object(kDictionaryTypeID) {}
  ~Dictionary() override;
  // Before CFDictionaryGetValue looks for the key: a dictionary that reads its values on demand
  // adds the key's value now (core_graphics.cpp's window list).
  virtual void beforeLookup(const Object*) {}
  std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // each key and value retained
};

// A source or an event stands for the simulated desktop's handle of the same.
struct EventSource : Object {
  EventSource() : Object(kEventSourceTypeID) {}
  std::uintptr_t handle = 0;
};

struct Event : Object {
  Event() : Object(kEventTypeID) {}
  std::uintptr_t handle = 0;
};

struct ClassInfo;

// An Objective-C object: its class, and how the call list names it.
struct Instance : Object {
  Instance(const ClassInfo* isa_, std::string label_)
      : Object(kInstanceTypeID), isa(isa_), label(std::move(label_)) {}
  const ClassInfo* isa;
  std::string label;  // "NSRunningApplication(501)"
  std::int32_t pid = 0;                       // NSRunningApplication
  CGRect frame{{0, 0}, {0, 0}};               // NSScreen
};

using IMP = void (*)();

struct ClassInfo {
  std::string name;
  std::map<std::string, IMP> classMethods;
  std::map<std::string, IMP> instanceMethods;
};

struct Pool {
  std::uintptr_t token = 0;
  std::vector<Object*> objects;
  platform::Context* context = nullptr;  // the simulated desktop's, while the pool is in place
};

struct State {
  std::unordered_set<const Object*> alive;  // constants too
  std::size_t mortal = 0;
  Health counters;  // all but liveObjects and openPools, which come from the above
  std::vector<std::string> calls;
  std::vector<Pool> pools;
  std::uintptr_t nextPool = 1;
  CFArrayRef windowList = nullptr;  // the test's, retained
  NSOperatingSystemVersion version{14, 0, 0};
  bool mainThread = true;
};

std::recursive_mutex& lock();
State& state();
#define FAKE_LOCKED                                                                   \
  const std::lock_guard<std::recursive_mutex> fakeLock(::ttsremote::applefake::lock()); \
  [[maybe_unused]] auto& s = ::ttsremote::applefake::state()

// A new object, alive and counted, with one reference for its maker.
template <typename T, typename... Arguments>
T* make(Arguments&&... arguments) {
  auto* object = new T(std::forward<Arguments>(arguments)...);
  auto& s = state();
  s.alive.insert(object);
  ++s.mortal;
  return object;
}

// A constant: alive for good, never counted or freed.
template <typename T, typename... Arguments>
T* makeConstant(Arguments&&... arguments) {
  auto* object = new T(std::forward<Arguments>(arguments)...);
  object->constant = true;
  state().alive.insert(object);
  return object;
}

// The object behind a reference if it is alive, else null.
Object* alive(CFTypeRef reference);
template <typename T>
T* aliveAs(CFTypeRef reference) {
  return dynamic_cast<T*>(alive(reference));
}

// Retain and release as the fake's own containers do: constants are left alone.
void retainObject(Object* object);
void releaseObject(Object* object);

// Puts the object in the innermost pool, or counts it when there is none.
void autorelease(Object* object);

// The simulated desktop's context of the innermost pool; null outside any pool.
platform::Context* simContext();

// The classes (appkit.cpp): by name, or the class a receiver pointer is, if it is one.
const ClassInfo* findClass(std::string_view name);
const ClassInfo* asClass(const void* receiver);
// Whether a class's objects answer a selector on the system version the fake reports.
bool answers(const ClassInfo& isa, const std::string& selector, bool classMethod);

// A selector's name, or null when the pointer is not a selector (runtime.cpp).
const std::string* selectorName(const void* selector);

std::u16string utf16Of(std::string_view utf8, bool* valid);
std::string utf8Of(const std::u16string& units);
String* makeStringObject(std::u16string units, bool constant);

// How the call list shows a value: 10, 0.05, (140,620), 0x35.
std::string text(double value);
std::string text(CGPoint point);
std::string hex(std::uint64_t value);
void logCall(std::string line);

}  // namespace ttsremote::applefake
