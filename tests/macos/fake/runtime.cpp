// The fake's Objective-C runtime: classes by name, selectors, autorelease pools (each one a
// context of the simulated desktop), and objc_msgSend.
//
// objc_msgSend works as the real one does: it keeps every argument register, finds the method
// for the receiver and selector, and jumps to it, so the method sees the call exactly as the
// caller made it, with whatever function type the caller cast objc_msgSend to. The methods are
// ordinary C++ functions of those exact types. On x86-64 a structure returned in memory (NSRect)
// takes the first register for its address and moves the receiver and selector one register on,
// which the real runtime answers with objc_msgSend_stret; here the lookup tells the two shapes
// apart by where a selector sits.

#include <deque>

#include "state.h"

#if !defined(__x86_64__) || !defined(__ELF__)
#error "the fake objc_msgSend is written for x86-64 ELF"
#endif

namespace ttsremote::applefake {
namespace {

struct Selectors {
  std::map<std::string, const std::string*, std::less<>> byName;
  std::deque<std::string> names;  // stable addresses: a SEL points at its name
  std::unordered_set<const void*> known;
};

Selectors& selectors() {
  static Selectors table;
  return table;
}

// What a message to nil, or one nobody answers, returns: zero.
long answerNothing() { return 0; }

IMP dispatch(const void* receiver, const std::string& selector) {
  auto& s = state();
  const auto nothing = reinterpret_cast<IMP>(&answerNothing);
  if (receiver == nullptr) {
    ++s.counters.nilMessages;
    logCall("[nil " + selector + "]");
    return nothing;
  }
  const ClassInfo* isa = asClass(receiver);
  const bool classMethod = isa != nullptr;
  if (!classMethod) {
    const auto* instance = aliveAs<Instance>(receiver);
    if (instance == nullptr) {
      ++s.counters.badUses;
      return nothing;
    }
    isa = instance->isa;
  }
  const auto& methods = classMethod ? isa->classMethods : isa->instanceMethods;
  const auto found = methods.find(selector);
  if (found == methods.end() || !answers(*isa, selector, classMethod)) {
    ++s.counters.unrecognized;  // doesNotRecognizeSelector: an exception on the real system
    logCall("[" + isa->name + " " + selector + "] unrecognized");
    return nothing;
  }
  return found->second;
}

}  // namespace

const std::string* selectorName(const void* selector) {
  auto& table = selectors();
  if (selector == nullptr || table.known.count(selector) == 0) return nullptr;
  return static_cast<const std::string*>(selector);
}

}  // namespace ttsremote::applefake

// Called by objc_msgSend with its first three argument registers.
extern "C" __attribute__((visibility("hidden"))) ttsremote::applefake::IMP
ttsremoteFakeMessageLookup(void* first, void* second, void* third) noexcept {
  using namespace ttsremote::applefake;
  FAKE_LOCKED;
  if (const auto* selector = selectorName(second)) return dispatch(first, *selector);
  if (const auto* selector = selectorName(third)) return dispatch(second, *selector);
  ++s.counters.badUses;  // no selector where one belongs
  return reinterpret_cast<IMP>(&answerNothing);
}

// Saves the argument registers (general ones, %rax with the vector count of a variadic call, and
// %xmm0-7), asks for the method, puts them back and jumps: the stack is as the caller left it.
asm(R"(
    .text
    .globl objc_msgSend
    .type objc_msgSend, @function
    .p2align 4
objc_msgSend:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movdqu %xmm0, 64(%rsp)
    movdqu %xmm1, 80(%rsp)
    movdqu %xmm2, 96(%rsp)
    movdqu %xmm3, 112(%rsp)
    movdqu %xmm4, 128(%rsp)
    movdqu %xmm5, 144(%rsp)
    movdqu %xmm6, 160(%rsp)
    movdqu %xmm7, 176(%rsp)
    call ttsremoteFakeMessageLookup
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movdqu 64(%rsp), %xmm0
    movdqu 80(%rsp), %xmm1
    movdqu 96(%rsp), %xmm2
    movdqu 112(%rsp), %xmm3
    movdqu 128(%rsp), %xmm4
    movdqu 144(%rsp), %xmm5
    movdqu 160(%rsp), %xmm6
    movdqu 176(%rsp), %xmm7
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmpq *%r11
    .cfi_endproc
    .size objc_msgSend, .-objc_msgSend
)");

namespace ttsremote::apple {

using namespace applefake;

extern "C" {

Class objc_getClass(const char* name) {
  FAKE_LOCKED;
  if (name == nullptr) {
    ++s.counters.badUses;
    return nullptr;
  }
  return reinterpret_cast<Class>(const_cast<ClassInfo*>(findClass(name)));
}

SEL sel_registerName(const char* name) {
  FAKE_LOCKED;
  if (name == nullptr) {
    ++s.counters.badUses;
    return nullptr;
  }
  auto& table = selectors();
  if (const auto found = table.byName.find(std::string_view(name)); found != table.byName.end()) {
    return reinterpret_cast<SEL>(const_cast<std::string*>(found->second));
  }
  const auto& stored = table.names.emplace_back(name);
  table.byName.emplace(stored, &stored);
  table.known.insert(&stored);
  return reinterpret_cast<SEL>(const_cast<std::string*>(&stored));
}

// A pool is a context of the simulated desktop: the backend pushes one when a call's context
// opens and pops it when it closes, where the sim flavour opens and closes its own.
void* objc_autoreleasePoolPush(void) {
  FAKE_LOCKED;
  Pool pool;
  pool.token = s.nextPool++;
  pool.context = platform::openContext();
  s.pools.push_back(std::move(pool));
  return reinterpret_cast<void*>(s.pools.back().token);
}

// Pops the pool and every pool pushed after it, releasing what they hold.
void objc_autoreleasePoolPop(void* token) {
  FAKE_LOCKED;
  const auto value = reinterpret_cast<std::uintptr_t>(token);
  std::size_t at = s.pools.size();
  while (at > 0 && s.pools[at - 1].token != value) --at;
  if (at == 0) {
    ++s.counters.badUses;  // not a pool in place
    return;
  }
  while (s.pools.size() >= at) {
    auto objects = std::move(s.pools.back().objects);
    for (auto* object : objects) releaseObject(alive(object));
    platform::closeContext(s.pools.back().context);
    s.pools.pop_back();
  }
}

}  // extern "C"

}  // namespace ttsremote::apple
