// The hooks: each import of the shipped dylibs, its arguments read from where Apple's arm64
// convention places them, passed on to the fake Apple API (the functions of apple.h, linked into
// this program from the fake), and its result written back where the caller looks for it. The
// libSystem and libc++ functions the dylibs import work on emulated memory.
//
// The fake's objects never enter emulated memory: the code receives the fake's pointers as opaque
// values and hands them back, as it would hand a Mac's objects back to the system.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "apple.h"
#include "machine.h"

namespace ttsremote::emulator {
namespace {

using namespace apple;

// Turns a 64-bit register value back into a host pointer, so that the fake gets the very object it
// handed out. Nothing is checked here: a wrong value from the emulated code reaches the fake as it
// is. Don't use it for addresses in emulated memory, which must go through the machine's read and
// write.
template <typename T>
T host(std::uint64_t value) {
  return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
}

std::uint64_t emulated(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// dataImportValues publishes this as `___stack_chk_guard`. Compiled code copies it into a frame on
// entry and compares the copy on exit, so it must stay the same throughout a run; a difference
// ends in stackCheckFail.
constexpr std::uint64_t kStackGuard = 0x5eed'c0de'5eed'c0de;
constexpr std::uint8_t kFreedFill = 0xa5;  // what a freed block reads as

// A reference the code now owns (+1), and one it gives back.
std::uint64_t owned(Call& c, const void* reference) {
  // Counts rather than marks, since the same object can be handed out more than once and giveUp
  // must release it as often as it is owed. Null is not counted, because there is nothing to give
  // back. Results of Get functions go through `emulated` alone: the code does not own them.
  if (reference != nullptr) ++c.machine().holdings().references[emulated(reference)];
  return emulated(reference);
}

void released(Call& c, std::uint64_t reference) {
  auto& references = c.machine().holdings().references;
  // At zero the entry goes, so the map holds just what is still owed. A reference not in it
  // changes nothing here, and cfRelease still passes it on to the fake.
  if (const auto found = references.find(reference); found != references.end() && --found->second == 0) {
    references.erase(found);
  }
}

// ----- Core Foundation -------------------------------------------------------------------------

// The bytes CFNumberGetValue writes for each type it is asked for.
std::uint64_t numberSize(CFNumberType type) {
  // Zero stands for a type that is not known, which cfNumberGetValue turns into a stop. The
  // largest answer, 8, is also the size of that hook's buffer, so a wider type would need both
  // changed.
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return 1;
    case kCFNumberSInt16Type: case kCFNumberShortType: return 2;
    case kCFNumberSInt32Type: case kCFNumberIntType: case kCFNumberFloat32Type: case kCFNumberFloatType: return 4;
    case kCFNumberSInt64Type: case kCFNumberLongType: case kCFNumberLongLongType: case kCFNumberFloat64Type:
    case kCFNumberDoubleType: case kCFNumberCFIndexType: case kCFNumberNSIntegerType: case kCFNumberCGFloatType:
      return 8;
    default: return 0;
  }
}

void cfRelease(Call& c) {
  // The hooks rely on `fail` not returning: here, null would otherwise go on to the fake's
  // CFRelease.
  if (c.x(0) == 0) c.fail("CFRelease(NULL) crashes");
  released(c, c.x(0));
  CFRelease(host<CFTypeRef>(c.x(0)));
}

void cfGetTypeID(Call& c) { c.returnX(CFGetTypeID(host<CFTypeRef>(c.x(0)))); }
void cfArrayGetTypeID(Call& c) { c.returnX(CFArrayGetTypeID()); }
void cfDictionaryGetTypeID(Call& c) { c.returnX(CFDictionaryGetTypeID()); }
void cfNumberGetTypeID(Call& c) { c.returnX(CFNumberGetTypeID()); }
void cfStringGetTypeID(Call& c) { c.returnX(CFStringGetTypeID()); }

void cfArrayGetCount(Call& c) {
  c.returnX(static_cast<std::uint64_t>(CFArrayGetCount(host<CFArrayRef>(c.x(0)))));
}

void cfArrayGetValueAtIndex(Call& c) {
  c.returnX(emulated(CFArrayGetValueAtIndex(host<CFArrayRef>(c.x(0)), c.signedX(1))));
}

void cfDictionaryGetValue(Call& c) {
  const std::uint64_t dictionary = c.x(0);
  const auto* key = host<const void*>(c.x(1));
  auto& entries = c.machine().windowEntries();
  // Only the dictionaries registered by cgWindowListCopyWindowInfo are tracked; a lookup in any
  // other, such as the bounds dictionary inside an entry, goes through unrecorded. The read is
  // noted when the key is asked for, whether or not the entry has a value for it.
  if (const auto entry = entries.find(dictionary); entry != entries.end()) {
    auto& reads = c.machine().windowReads()[entry->second.first][entry->second.second];
    // Keys are compared as pointers, not as text. That works because dataImportValues gives the
    // dylib these same fake constants.
    if (key == kCGWindowOwnerName) reads.owner = true;
    if (key == kCGWindowOwnerPID) reads.pid = true;
    if (key == kCGWindowBounds) reads.bounds = true;
  }
  c.returnX(emulated(CFDictionaryGetValue(host<CFDictionaryRef>(dictionary), key)));
}

void cfNumberIsFloatType(Call& c) { c.returnBool(CFNumberIsFloatType(host<CFNumberRef>(c.x(0)))); }

void cfNumberGetValue(Call& c) {
  const auto type = static_cast<CFNumberType>(c.signedX(1));
  const std::uint64_t size = numberSize(type);
  if (size == 0) c.fail("CFNumberType " + std::to_string(type) + " is not one Core Foundation has");
  std::uint8_t value[sizeof(std::uint64_t)] = {};
  const Boolean exact = CFNumberGetValue(host<CFNumberRef>(c.x(0)), type, value);
  // Writes just the bytes of the type asked for: a pid read as kCFNumberSInt32Type changes 4 bytes
  // at x2, and whatever lies next to the caller's variable stays as it was.
  c.machine().write(c.x(2), std::span(value, size));
  c.returnW(exact);
}

void cfStringGetLength(Call& c) {
  c.returnX(static_cast<std::uint64_t>(CFStringGetLength(host<CFStringRef>(c.x(0)))));
}

// Nine arguments: the range takes x1 and x2, so the last, usedBufLen, is on the stack.
void cfStringGetBytes(Call& c) {
  // A CFRange is two 64-bit integers and takes two registers, so each later argument sits one
  // register further than its place in the signature: the encoding is the third parameter but
  // arrives in w3.
  const CFRange range{c.signedX(1), c.signedX(2)};
  const CFStringEncoding encoding = c.w(3);
  const UInt8 lossByte = c.uint8(4, "lossByte");
  const Boolean external = c.uint8(5, "isExternalRepresentation");
  const std::uint64_t buffer = c.x(6);
  const CFIndex maxLength = c.signedX(7);
  const std::uint64_t usedLength = c.stack64(0);
  // Must come before the vector is sized, where a negative length would become a huge unsigned
  // one. Without a buffer the call only measures: no bytes are copied out, but the used length is
  // still reported if the caller gave a place for it.
  if (buffer != 0 && maxLength < 0) c.fail("a negative maxBufLen with a buffer");
  std::vector<UInt8> bytes(buffer != 0 ? static_cast<std::size_t>(maxLength) : 0);
  CFIndex used = 0;
  const CFIndex converted = CFStringGetBytes(host<CFStringRef>(c.x(0)), range, encoding, lossByte, external,
                                             buffer != 0 ? bytes.data() : nullptr, maxLength, &used);
  if (buffer != 0) c.machine().write(buffer, std::span(bytes.data(), std::min<std::size_t>(used, bytes.size())));
  if (usedLength != 0) c.machine().write64(usedLength, static_cast<std::uint64_t>(used));
  c.returnX(static_cast<std::uint64_t>(converted));
}

void cfStringCreateWithBytes(Call& c) {
  const CFIndex length = c.signedX(2);
  if (length < 0) c.fail("a negative numBytes");
  // A null pointer for no bytes stays null; any other is copied out of emulated memory.
  auto bytes = c.machine().read(c.x(1), static_cast<std::uint64_t>(length));
  // The extra byte keeps `data()` from being null when there are no bytes but the caller's pointer
  // was not null. It never becomes text, as `length` is passed on unchanged.
  bytes.push_back(0);
  const UInt8* pointer = c.x(1) == 0 ? nullptr : bytes.data();
  const Boolean external = c.uint8(4, "isExternalRepresentation");
  c.returnX(owned(c, CFStringCreateWithBytes(host<CFAllocatorRef>(c.x(0)), pointer, length, c.w(3), external)));
}

// ----- Core Graphics ---------------------------------------------------------------------------

void cgWindowListCopyWindowInfo(Call& c) {
  const CFArrayRef list = CGWindowListCopyWindowInfo(c.w(0), c.w(1));
  // A null list opens no scan, so the scans count only the copies the code really got.
  if (list != nullptr) {
    auto& scans = c.machine().windowReads();
    const CFIndex count = CFArrayGetCount(list);
    // One record per entry, all unread, in the order of the list. The second copy of a run, with
    // three entries, becomes scan 1, and its dictionaries map to {1, 0}, {1, 1} and {1, 2}.
    scans.emplace_back(static_cast<std::size_t>(std::max<CFIndex>(count, 0)));
    for (CFIndex i = 0; i < count; ++i) {
      // Assignment, not insertion: if a dictionary's address is seen again in a later copy, its
      // reads must count for that copy and not for the earlier one.
      c.machine().windowEntries()[emulated(CFArrayGetValueAtIndex(list, i))] = {scans.size() - 1,
                                                                                static_cast<std::size_t>(i)};
    }
  }
  c.returnX(owned(c, list));
}

void cgEventSourceCreate(Call& c) { c.returnX(owned(c, CGEventSourceCreate(c.int32(0)))); }

void cgEventSourceSetLocalEventsFilterDuringSuppressionState(Call& c) {
  CGEventSourceSetLocalEventsFilterDuringSuppressionState(host<CGEventSourceRef>(c.x(0)), c.w(1), c.w(2));
}

void cgEventSourceSetLocalEventsSuppressionInterval(Call& c) {
  // Integer and floating-point arguments are numbered apart, so the interval, though the second
  // parameter, is in d0 and leaves x1 unused.
  CGEventSourceSetLocalEventsSuppressionInterval(host<CGEventSourceRef>(c.x(0)), c.d(0));
}

void cgEventCreateKeyboardEvent(Call& c) {
  // The checked accessor looks at the full 32 bits before narrowing: 0x31 passes as the key code,
  // while 0x310000 stops the run instead of being cut down to 0.
  const CGKeyCode key = c.uint16(1, "the key code (CGKeyCode)");
  const bool down = c.boolean(2, "keyDown");
  c.returnX(owned(c, CGEventCreateKeyboardEvent(host<CGEventSourceRef>(c.x(0)), key, down)));
}

// The point is a structure of two doubles: it travels in d0 and d1, not in x registers.
void cgEventCreateMouseEvent(Call& c) {
  const CGPoint point{c.d(0), c.d(1)};
  // As the point uses no x register, the mouse button, fourth in the signature, is in w2 and not
  // w3.
  c.returnX(owned(c, CGEventCreateMouseEvent(host<CGEventSourceRef>(c.x(0)), c.w(1), point, c.w(2))));
}

void cgEventSetFlags(Call& c) { CGEventSetFlags(host<CGEventRef>(c.x(0)), c.x(1)); }
// Posting does not take over the event. The code still owns its reference and must release it, so
// the holdings are left alone.
void cgEventPost(Call& c) { CGEventPost(c.w(0), host<CGEventRef>(c.x(1))); }

void cgDisplayMoveCursorToPoint(Call& c) {
  c.returnW(static_cast<std::uint32_t>(CGDisplayMoveCursorToPoint(c.w(0), {c.d(0), c.d(1)})));
}

// ----- The Objective-C runtime -----------------------------------------------------------------

void objcGetClass(Call& c) {
  const std::string name = c.machine().cstring(c.x(0));
  c.returnX(emulated(objc_getClass(name.c_str())));
}

void selRegisterName(Call& c) {
  const std::string name = c.machine().cstring(c.x(0));
  const SEL selector = sel_registerName(name.c_str());
  // Remembered because objcMsgSend sees only the selector's pointer and needs the name to find the
  // signature. The name was copied out of emulated memory, so it outlives the code's own string.
  c.machine().selectors()[emulated(selector)] = name;
  c.returnX(emulated(selector));
}

void objcAutoreleasePoolPush(Call& c) {
  void* pool = objc_autoreleasePoolPush();
  // Kept in the order pushed: objcAutoreleasePoolPop cuts the list from the popped pool onwards,
  // and giveUp needs the outermost one at the front.
  c.machine().holdings().pools.push_back(emulated(pool));
  c.returnX(emulated(pool));
}

// A pop takes the pools pushed after it too.
void objcAutoreleasePoolPop(Call& c) {
  auto& pools = c.machine().holdings().pools;
  if (const auto found = std::find(pools.begin(), pools.end(), c.x(0)); found != pools.end()) {
    pools.erase(found, pools.end());
  }
  objc_autoreleasePoolPop(host<void*>(c.x(0)));
}

// The fake's objc_msgSend, called as the method's exact type, as the backend calls it on a Mac.
template <typename Result, typename... Arguments>
Result send(id receiver, SEL selector, Arguments... arguments) {
  // The parameter types are deduced from what each table entry passes, so the casts and accessors
  // there decide the signature: `c.int32(2)` makes the call take an int32_t. Only the result type
  // has to be named.
  return reinterpret_cast<Result (*)(id, SEL, Arguments...)>(&objc_msgSend)(receiver, selector, arguments...);
}

using Message = void (*)(Call&, id, SEL);

// Every message the backend sends, with its exact signature: receiver in x0, selector in x1,
// the arguments from x2 (or d0), and the result in x0 (or d0-d3 for a point or a rectangle).
const std::map<std::string, Message, std::less<>>& messages() {
  // The key is the selector alone, without the receiver's class. Two classes whose methods share a
  // selector but differ in signature could not both be served by this table.
  static const std::map<std::string, Message, std::less<>> table = {
      // pid_t -> id
      {"runningApplicationWithProcessIdentifier:",
       [](Call& c, id r, SEL s) { c.returnX(emulated(send<id>(r, s, c.int32(2)))); }},
      // NSApplicationActivationOptions -> BOOL
      {"activateWithOptions:",
       [](Call& c, id r, SEL s) { c.returnBool(send<BOOL>(r, s, static_cast<NSApplicationActivationOptions>(c.x(2)))); }},
      // -> NSPoint, in d0 and d1
      {"mouseLocation",
       [](Call& c, id r, SEL s) {
         const auto point = send<CGPoint>(r, s);
         c.returnDoubles({point.x, point.y});
       }},
      {"mainScreen", [](Call& c, id r, SEL s) { c.returnX(emulated(send<id>(r, s))); }},
      // -> NSRect, in d0-d3
      {"frame",
       [](Call& c, id r, SEL s) {
         // Four doubles count as one homogeneous group under the arm64 convention, so even this
         // 32-byte structure comes back in registers and not through a buffer addressed by x8.
         const auto rect = send<CGRect>(r, s);
         c.returnDoubles({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
       }},
      {"generalPasteboard", [](Call& c, id r, SEL s) { c.returnX(emulated(send<id>(r, s))); }},
      // -> NSInteger
      {"clearContents",
       [](Call& c, id r, SEL s) { c.returnX(static_cast<std::uint64_t>(send<NSInteger>(r, s))); }},
      // NSString*, NSPasteboardType -> BOOL
      {"setString:forType:",
       [](Call& c, id r, SEL s) { c.returnBool(send<BOOL>(r, s, host<id>(c.x(2)), host<id>(c.x(3)))); }},
      // NSTimeInterval, in d0 -> void
      {"sleepForTimeInterval:", [](Call& c, id r, SEL s) { send<void>(r, s, c.d(0)); }},
      {"isMainThread", [](Call& c, id r, SEL s) { c.returnBool(send<BOOL>(r, s)); }},
      {"processInfo", [](Call& c, id r, SEL s) { c.returnX(emulated(send<id>(r, s))); }},
      // NSOperatingSystemVersion -> BOOL: 24 bytes, so the caller passes a pointer to a copy.
      {"isOperatingSystemAtLeastVersion:",
       [](Call& c, id r, SEL s) {
         // The fake runs on the host and cannot follow an emulated address, so the structure is
         // copied out first and handed over by value.
         const auto bytes = c.machine().read(c.x(2), sizeof(NSOperatingSystemVersion));
         NSOperatingSystemVersion version{};
         std::memcpy(&version, bytes.data(), sizeof version);
         c.returnBool(send<BOOL>(r, s, version));
       }},
      // SEL -> BOOL
      {"respondsToSelector:",
       [](Call& c, id r, SEL s) { c.returnBool(send<BOOL>(r, s, host<SEL>(c.x(2)))); }},
      // NSRunningApplication* -> void
      {"yieldActivationToApplication:", [](Call& c, id r, SEL s) { send<void>(r, s, host<id>(c.x(2))); }},
  };
  return table;
}

void objcMsgSend(Call& c) {
  const auto& selectors = c.machine().selectors();
  const auto selector = selectors.find(c.x(1));
  // Both lookups must succeed before the iterators are used below. A selector that did not come
  // through selRegisterName stops the run here even if its pointer would mean something to the
  // fake.
  if (selector == selectors.end()) c.fail("x1 holds no selector that sel_registerName gave");
  const auto& table = messages();
  const auto message = table.find(selector->second);
  if (message == table.end()) c.fail("no signature known for " + selector->second);
  message->second(c, host<id>(c.x(0)), host<SEL>(c.x(1)));
}

// ----- libSystem -------------------------------------------------------------------------------

void bzeroHook(Call& c) { c.machine().write(c.x(0), std::vector<std::uint8_t>(c.x(1), 0)); }

void memmoveHook(Call& c) {
  // The whole source is read into a host buffer before the first byte is written, which is what
  // makes overlapping ranges come out right.
  c.machine().write(c.x(0), c.machine().read(c.x(1), c.x(2)));
  c.returnX(c.x(0));
}

void memcmpHook(Call& c) {
  const auto a = c.machine().read(c.x(0), c.x(2));
  const auto b = c.machine().read(c.x(1), c.x(2));
  int difference = 0;
  // Bytes compare as unsigned, up to the first that differs: 0x80 against 0x7f gives 1. A negative
  // difference goes back as its 32-bit two's complement, so -1 is 0xffffffff in w0.
  for (std::size_t i = 0; i < a.size() && difference == 0; ++i) difference = int{a[i]} - int{b[i]};
  c.returnW(static_cast<std::uint32_t>(difference));
}

void strlenHook(Call& c) { c.returnX(c.machine().cstring(c.x(0)).size()); }

void stackCheckFail(Call& c) { c.fail("the stack protector found the stack overwritten"); }

// Output goes to this process's standard output, where the tests capture it.
void fwriteHook(Call& c) {
  // The stream is only a token, the value dataImportValues gives for `___stdoutp`. It is compared
  // and never used as a FILE; the bytes go to the host's own stdout.
  if (c.x(3) != c.machine().stdoutFile()) c.fail("writes to a stream other than stdout");
  const auto bytes = c.machine().read(c.x(0), c.x(1) * c.x(2));
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // fwrite reports items, not bytes: with size 4 and count 3, twelve bytes are written and 3 is
  // returned. Items of size zero give 0.
  c.returnX(c.x(1) == 0 ? 0 : c.x(2));
}

void fflushHook(Call& c) {
  if (c.x(0) != c.machine().stdoutFile()) c.fail("flushes a stream other than stdout");
  std::fflush(stdout);
  c.returnW(0);
}

// ----- libc++ ----------------------------------------------------------------------------------

void operatorNew(Call& c) {
  const std::uint64_t address = c.machine().heap().allocate(c.x(0));
  // Plain `new` may not return null, so exhaustion ends the run. The nothrow form below hands the
  // zero back, for the code to deal with.
  if (address == 0) c.fail("the heap is exhausted");
  c.returnX(address);
}

void operatorNewNothrow(Call& c) { c.returnX(c.machine().heap().allocate(c.x(0))); }

void operatorDelete(Call& c) {
  const std::uint64_t address = c.x(0);
  if (address == 0) return;
  std::uint64_t size = 0;
  // Freeing a block twice ends here, as the heap no longer counts it as live. A block that is live
  // gets overwritten, so code that still reads it sees the fill and not its old contents.
  if (!c.machine().heap().release(address, &size)) c.fail("frees " + std::to_string(address) + ", not a live block");
  c.machine().write(address, std::vector<std::uint8_t>(size, kFreedFill));
}

// std::string as Apple's arm64 libc++ lays it out (the alternate layout): long strings as data
// pointer, size, and capacity with the long flag in its top bit; short ones as 23 bytes of text
// and, in the last byte, the size with the flag in its top bit.
class String {
 public:
  // Takes a snapshot of the 24 bytes in emulated memory. The object is meant to last for one hook:
  // changes made to the string by other means are not seen, and its own reach the dylib only
  // through `store` and direct writes.
  String(Call& call, std::uint64_t self) : call_(call), self_(self) {
    const auto bytes = call.machine().read(self, kSize);
    std::memcpy(words_, bytes.data(), kSize);
    isLong_ = bytes[kSize - 1] & kShortLongFlag;
  }

  std::uint64_t size() const { return isLong_ ? words_[1] : reinterpret_cast<const std::uint8_t*>(words_)[kSize - 1]; }
  // The capacity word counts the terminator as well: 48 with the flag set means room for 47
  // characters.
  std::uint64_t capacity() const { return isLong_ ? (words_[2] & ~kLongFlag) - 1 : kShortCapacity; }
  std::uint64_t data() const { return isLong_ ? words_[0] : self_; }

  // Room for `needed` characters, grown as libc++ grows: at least double.
  void reserve(std::uint64_t needed) {
    if (needed <= capacity()) return;
    // Growing a short string to 23 characters takes the larger of 23 and 44, which `recommend`
    // rounds to 47, so 48 bytes are allocated with the terminator.
    const std::uint64_t grown = recommend(std::max(needed, 2 * capacity()));
    const std::uint64_t buffer = call_.machine().heap().allocate(grown + 1);
    if (buffer == 0) call_.fail("the heap is exhausted");
    const std::uint64_t length = size();
    // Has to happen while `isLong_` and `words_` still describe the old buffer, and before that
    // buffer is freed and filled. The extra byte carries the terminator along.
    call_.machine().write(buffer, call_.machine().read(data(), length + 1));
    if (isLong_) freeBlock(words_[0]);
    isLong_ = true;
    words_[0] = buffer;
    words_[1] = length;
    words_[2] = (grown + 1) | kLongFlag;
    store();
  }

  void append(const std::vector<std::uint8_t>& text) {
    const std::uint64_t length = size();
    reserve(length + text.size());
    std::vector<std::uint8_t> bytes = text;
    bytes.push_back(0);
    call_.machine().write(data() + length, bytes);
    setSize(length + text.size());
  }

 private:
  static constexpr std::uint64_t kSize = 24;
  static constexpr std::uint64_t kShortCapacity = 22;
  static constexpr std::uint8_t kShortLongFlag = 0x80;
  static constexpr std::uint64_t kLongFlag = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kAlignment = 16;

  static std::uint64_t recommend(std::uint64_t size) {
    if (size <= kShortCapacity) return kShortCapacity;
    // Rounds up so that the characters and their terminator fill whole 16-byte units: 47 stays 47,
    // and 48 becomes 63.
    return (size + 1 + kAlignment - 1) / kAlignment * kAlignment - 1;
  }

  void freeBlock(std::uint64_t address) {
    std::uint64_t size = 0;
    // Buffers come from the same heap as the operator new hook, so either side can free what the
    // other allocated: the dylib's own code may delete a buffer made by `reserve`.
    if (!call_.machine().heap().release(address, &size)) call_.fail("the string's buffer is not a live block");
    call_.machine().write(address, std::vector<std::uint8_t>(size, kFreedFill));
  }

  void setSize(std::uint64_t size) {
    if (isLong_) {
      words_[1] = size;
    } else {
      // The cast loses nothing: `reserve` has made the string long before it could pass 22
      // characters, so the flag bit stays clear.
      reinterpret_cast<std::uint8_t*>(words_)[kSize - 1] = static_cast<std::uint8_t>(size);
    }
    store();
  }

  void store() {
    if (isLong_) {
      call_.machine().write(self_, std::span(reinterpret_cast<const std::uint8_t*>(words_), kSize));
    } else {
      // Only the size byte is written. `append` has already put the new text into emulated memory,
      // and the rest of `words_` still holds the old text, which would overwrite it.
      call_.machine().write(self_ + kSize - 1, std::span(reinterpret_cast<const std::uint8_t*>(words_) + kSize - 1, 1));
    }
  }

  Call& call_;
  std::uint64_t self_;
  std::uint64_t words_[3] = {};
  bool isLong_ = false;
};

void stringAppendPointer(Call& c) {
  // The text is copied to the host before the string can grow, so appending a part of the string
  // to itself still works after its old buffer is freed.
  String(c, c.x(0)).append(c.machine().read(c.x(1), c.x(2)));
  c.returnX(c.x(0));
}

void stringAppendRepeated(Call& c) {
  // `char` is signed on this platform and arrives sign-extended: the byte 0xc3 comes as -61, and
  // the cast turns it back into 0xc3.
  const auto ch = static_cast<std::uint8_t>(c.int8(2, "the char"));
  String(c, c.x(0)).append(std::vector<std::uint8_t>(c.x(1), ch));
  c.returnX(c.x(0));
}

void stringReserve(Call& c) { String(c, c.x(0)).reserve(c.x(1)); }

void stringPushBack(Call& c) {
  const auto ch = static_cast<std::uint8_t>(c.int8(1, "the char"));
  String(c, c.x(0)).append({ch});
}

// The mangled name of libc++'s `std::string`, with the extra leading underscore of Mach-O symbols.
// The four members hooked below differ only in what follows it.
constexpr const char* kStringPrefix = "__ZNSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEE";

const std::set<std::string, std::less<>>& dataSymbols() {
  static const std::set<std::string, std::less<>> symbols = {
      "___stack_chk_guard", "___stdoutp", "_NSApp", "_NSPasteboardTypeString",
      "_kCGWindowOwnerName", "_kCGWindowOwnerPID", "_kCGWindowBounds", "__ZSt7nothrow"};
  return symbols;
}

}  // namespace

const std::map<std::string, Hook, std::less<>>& hooks() {
  // Built once, on the first call. The transparent comparator lets hasHook look up a string_view
  // without making a string. An import is answered only when its full symbol name, underscore
  // included, is a key here.
  static const std::map<std::string, Hook, std::less<>> table = [] {
    std::map<std::string, Hook, std::less<>> hooks = {
        {"_CFRelease", cfRelease},
        {"_CFGetTypeID", cfGetTypeID},
        {"_CFArrayGetTypeID", cfArrayGetTypeID},
        {"_CFArrayGetCount", cfArrayGetCount},
        {"_CFArrayGetValueAtIndex", cfArrayGetValueAtIndex},
        {"_CFDictionaryGetTypeID", cfDictionaryGetTypeID},
        {"_CFDictionaryGetValue", cfDictionaryGetValue},
        {"_CFNumberGetTypeID", cfNumberGetTypeID},
        {"_CFNumberIsFloatType", cfNumberIsFloatType},
        {"_CFNumberGetValue", cfNumberGetValue},
        {"_CFStringGetTypeID", cfStringGetTypeID},
        {"_CFStringGetLength", cfStringGetLength},
        {"_CFStringGetBytes", cfStringGetBytes},
        {"_CFStringCreateWithBytes", cfStringCreateWithBytes},
        {"_CGWindowListCopyWindowInfo", cgWindowListCopyWindowInfo},
        {"_CGEventSourceCreate", cgEventSourceCreate},
        {"_CGEventSourceSetLocalEventsFilterDuringSuppressionState",
         cgEventSourceSetLocalEventsFilterDuringSuppressionState},
        {"_CGEventSourceSetLocalEventsSuppressionInterval", cgEventSourceSetLocalEventsSuppressionInterval},
        {"_CGEventCreateKeyboardEvent", cgEventCreateKeyboardEvent},
        {"_CGEventCreateMouseEvent", cgEventCreateMouseEvent},
        {"_CGEventSetFlags", cgEventSetFlags},
        {"_CGEventPost", cgEventPost},
        {"_CGDisplayMoveCursorToPoint", cgDisplayMoveCursorToPoint},
        {"_objc_getClass", objcGetClass},
        {"_sel_registerName", selRegisterName},
        {"_objc_msgSend", objcMsgSend},
        {"_objc_autoreleasePoolPush", objcAutoreleasePoolPush},
        {"_objc_autoreleasePoolPop", objcAutoreleasePoolPop},
        {"_bzero", bzeroHook},
        {"_memmove", memmoveHook},
        {"_memcmp", memcmpHook},
        {"_strlen", strlenHook},
        {"_fwrite", fwriteHook},
        {"_fflush", fflushHook},
        {"___stack_chk_fail", stackCheckFail},
        {"__Znwm", operatorNew},
        {"__ZnwmRKSt9nothrow_t", operatorNewNothrow},
        {"__ZdlPv", operatorDelete},
    };
    hooks.emplace(std::string(kStringPrefix) + "6appendEPKcm", stringAppendPointer);
    hooks.emplace(std::string(kStringPrefix) + "6appendEmc", stringAppendRepeated);
    hooks.emplace(std::string(kStringPrefix) + "7reserveEm", stringReserve);
    hooks.emplace(std::string(kStringPrefix) + "9push_backEc", stringPushBack);
    return hooks;
  }();
  return table;
}

// Type information and vtables are data too: a thrown exception would read them, and throwing
// stops the run at __cxa_allocate_exception, which has no hook, before anything does.
bool isDataImport(std::string_view symbol) {
  // The type information and vtables are recognised by prefix alone, and dataImportValues has no
  // value for them.
  return dataSymbols().count(symbol) > 0 || symbol.starts_with("__ZTV") || symbol.starts_with("__ZTI");
}

// Gives back to the fake what a run still holds, each reference as often as it was counted.
// Popping the oldest pool takes the later ones with it, so one pop is enough. The holdings end
// empty, so calling this again does nothing.
void giveUp(Holdings& holdings) {
  for (const auto& [reference, count] : holdings.references) {
    for (std::size_t i = 0; i < count; ++i) CFRelease(host<CFTypeRef>(reference));
  }
  if (!holdings.pools.empty()) objc_autoreleasePoolPop(host<void*>(holdings.pools.front()));
  holdings = {};
}

bool hasHook(std::string_view symbol) { return hooks().count(symbol) > 0; }
bool isData(std::string_view symbol) { return isDataImport(symbol); }

// The values the data imports stand for. The constants must be the fake's own pointers, since the
// code passes them back as keys and arguments, and cfDictionaryGetValue recognises them by
// address.
std::vector<std::pair<std::string, std::uint64_t>> dataImportValues(const Machine& machine) {
  return {{"___stack_chk_guard", kStackGuard},
          {"___stdoutp", machine.stdoutFile()},
          {"_NSApp", emulated(NSApp)},
          {"_NSPasteboardTypeString", emulated(NSPasteboardTypeString)},
          {"_kCGWindowOwnerName", emulated(kCGWindowOwnerName)},
          {"_kCGWindowOwnerPID", emulated(kCGWindowOwnerPID)},
          {"_kCGWindowBounds", emulated(kCGWindowBounds)}};
}

}  // namespace ttsremote::emulator
