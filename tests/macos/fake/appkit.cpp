// The fake's AppKit and Foundation classes: each method an ordinary function of the exact type
// the backend casts objc_msgSend to, answered from the simulated desktop and listed.

#include <tuple>

#include "state.h"

namespace ttsremote::apple {
extern "C" {
id NSApp = nullptr;
const id NSPasteboardTypeString = reinterpret_cast<id>(
    applefake::makeStringObject(u"public.utf8-plain-text", true));
}  // extern "C"
}  // namespace ttsremote::apple

namespace ttsremote::applefake {
namespace {

// The first system whose NSApplication yields activation.
constexpr NSInteger kYieldActivationSince = 14;
constexpr const char* kYieldActivation = "yieldActivationToApplication:";

const ClassInfo& classInfo(std::string_view name);

Instance* self(id receiver) { return aliveAs<Instance>(receiver); }

id objectOf(Object* object) { return reinterpret_cast<id>(object); }

std::string label(id argument) {
  if (argument == nullptr) return "nil";
  if (argument == NSPasteboardTypeString) return "NSPasteboardTypeString";
  if (const auto* string = aliveAs<String>(argument)) return "\"" + utf8Of(string->units) + "\"";
  if (const auto* instance = aliveAs<Instance>(argument)) return instance->label;
  return "?";
}

Instance* constantInstance(std::string_view className, std::string name) {
  return makeConstant<Instance>(&classInfo(className), std::move(name));
}

Instance* hostApplication() {
  static Instance* const application = constantInstance("NSApplication", "NSApplication(NSApp)");
  return application;
}

// ----- NSRunningApplication ----------------------------------------------------------------------

id runningApplicationWithProcessIdentifier(id, SEL, std::int32_t pid) {
  FAKE_LOCKED;
  logCall("[NSRunningApplication runningApplicationWithProcessIdentifier:" + std::to_string(pid) +
          "]");
  if (!platform::runningApplication(simContext(), pid)) return nullptr;
  auto* application = make<Instance>(&classInfo("NSRunningApplication"),
                                     "NSRunningApplication(" + std::to_string(pid) + ")");
  application->pid = pid;
  autorelease(application);
  return objectOf(application);
}

BOOL activateWithOptions(id receiver, SEL, NSApplicationActivationOptions options) {
  FAKE_LOCKED;
  auto* application = self(receiver);
  logCall("[" + application->label + " activateWithOptions:" + std::to_string(options) + "]");
  return platform::activateApplication(simContext(), platform::Application{application->pid},
                                       options);
}

// ----- NSEvent, NSScreen -----------------------------------------------------------------------

CGPoint mouseLocation(id, SEL) {
  FAKE_LOCKED;
  logCall("[NSEvent mouseLocation]");
  const auto location = platform::mouseLocation(simContext());
  return location ? CGPoint{location->x, location->y} : CGPoint{0, 0};
}

id mainScreen(id, SEL) {
  FAKE_LOCKED;
  logCall("[NSScreen mainScreen]");
  const auto frame = platform::mainScreenFrame(simContext());
  if (!frame) return nullptr;
  auto* screen = make<Instance>(&classInfo("NSScreen"), "NSScreen(main)");
  screen->frame = {{frame->x, frame->y}, {frame->width, frame->height}};
  autorelease(screen);
  return objectOf(screen);
}

CGRect frame(id receiver, SEL) {
  FAKE_LOCKED;
  auto* screen = self(receiver);
  logCall("[" + screen->label + " frame]");
  return screen->frame;
}

// ----- NSPasteboard ------------------------------------------------------------------------------

id generalPasteboard(id, SEL) {
  FAKE_LOCKED;
  logCall("[NSPasteboard generalPasteboard]");
  static Instance* const pasteboard = constantInstance("NSPasteboard", "NSPasteboard(general)");
  return objectOf(pasteboard);
}

NSInteger clearContents(id receiver, SEL) {
  FAKE_LOCKED;
  logCall("[" + self(receiver)->label + " clearContents]");
  static NSInteger changeCount = 0;
  platform::clearClipboard(simContext());
  return ++changeCount;
}

BOOL setStringForType(id receiver, SEL, id string, id type) {
  FAKE_LOCKED;
  logCall("[" + self(receiver)->label + " setString:" + label(string) + " forType:" + label(type) +
          "]");
  const auto* text = aliveAs<String>(string);
  const auto* kind = aliveAs<String>(type);
  if (text == nullptr || kind == nullptr) {
    ++s.counters.badUses;  // nil raises on the real system
    return false;
  }
  return platform::setClipboardString(simContext(), utf8Of(text->units), utf8Of(kind->units));
}

// ----- NSThread, NSProcessInfo -------------------------------------------------------------------

void sleepForTimeInterval(id, SEL, NSTimeInterval seconds) {
  FAKE_LOCKED;
  logCall("[NSThread sleepForTimeInterval:" + text(seconds) + "]");
  platform::sleepForTimeInterval(simContext(), seconds);
}

BOOL isMainThread(id, SEL) {
  FAKE_LOCKED;
  logCall("[NSThread isMainThread]");
  return s.mainThread;
}

id processInfo(id, SEL) {
  FAKE_LOCKED;
  logCall("[NSProcessInfo processInfo]");
  static Instance* const info = constantInstance("NSProcessInfo", "NSProcessInfo(process)");
  return objectOf(info);
}

BOOL isOperatingSystemAtLeastVersion(id receiver, SEL, NSOperatingSystemVersion version) {
  FAKE_LOCKED;
  logCall("[" + self(receiver)->label + " isOperatingSystemAtLeastVersion:" +
          std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
          std::to_string(version.patchVersion) + "]");
  const auto& v = s.version;
  return std::tie(v.majorVersion, v.minorVersion, v.patchVersion) >=
         std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

// ----- NSObject, NSApplication -------------------------------------------------------------------

BOOL respondsToSelector(id receiver, SEL, SEL selector) {
  FAKE_LOCKED;
  auto* object = self(receiver);
  const auto* name = selectorName(selector);
  logCall("[" + object->label + " respondsToSelector:" + (name ? *name : "?") + "]");
  if (name == nullptr) {
    ++s.counters.badUses;
    return false;
  }
  return object->isa->instanceMethods.count(*name) > 0 && answers(*object->isa, *name, false);
}

void yieldActivationToApplication(id receiver, SEL, id application) {
  FAKE_LOCKED;
  logCall("[" + self(receiver)->label + " yieldActivationToApplication:" + label(application) +
          "]");
}

// ----- The classes -------------------------------------------------------------------------------

template <typename Function>
IMP method(Function* function) {
  return reinterpret_cast<IMP>(function);
}

struct Classes {
  std::map<std::string, ClassInfo, std::less<>> byName;
  std::unordered_set<const void*> known;

  Classes() {
    add("NSRunningApplication",
        {{"runningApplicationWithProcessIdentifier:",
          method(&runningApplicationWithProcessIdentifier)}},
        {{"activateWithOptions:", method(&activateWithOptions)}});
    add("NSEvent", {{"mouseLocation", method(&mouseLocation)}}, {});
    add("NSScreen", {{"mainScreen", method(&mainScreen)}}, {{"frame", method(&frame)}});
    add("NSPasteboard", {{"generalPasteboard", method(&generalPasteboard)}},
        {{"clearContents", method(&clearContents)},
         {"setString:forType:", method(&setStringForType)}});
    add("NSThread",
        {{"sleepForTimeInterval:", method(&sleepForTimeInterval)},
         {"isMainThread", method(&isMainThread)}},
        {});
    add("NSProcessInfo", {{"processInfo", method(&processInfo)}},
        {{"isOperatingSystemAtLeastVersion:", method(&isOperatingSystemAtLeastVersion)}});
    add("NSApplication", {}, {{kYieldActivation, method(&yieldActivationToApplication)}});
  }

  void add(const std::string& name, std::map<std::string, IMP> classMethods,
           std::map<std::string, IMP> instanceMethods) {
    instanceMethods.emplace("respondsToSelector:", method(&respondsToSelector));
    auto& info = byName[name];
    info = {name, std::move(classMethods), std::move(instanceMethods)};
    known.insert(&info);
  }
};

Classes& classes() {
  static Classes table;
  return table;
}

const ClassInfo& classInfo(std::string_view name) { return classes().byName.find(name)->second; }

}  // namespace

const ClassInfo* findClass(std::string_view name) {
  const auto& table = classes();
  const auto found = table.byName.find(name);
  return found == table.byName.end() ? nullptr : &found->second;
}

const ClassInfo* asClass(const void* receiver) {
  return classes().known.count(receiver) > 0 ? static_cast<const ClassInfo*>(receiver) : nullptr;
}

bool answers(const ClassInfo& isa, const std::string& selector, bool classMethod) {
  if (!classMethod && isa.name == "NSApplication" && selector == kYieldActivation) {
    return state().version.majorVersion >= kYieldActivationSince;
  }
  return true;
}

void setHostApplicationUnlocked(bool present) {
  NSApp = present ? objectOf(hostApplication()) : nullptr;
}

void setHostApplication(bool present) {
  FAKE_LOCKED;
  setHostApplicationUnlocked(present);
}

}  // namespace ttsremote::applefake
