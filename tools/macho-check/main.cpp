// macho-check: checks that each plug-in dylib is what ships (see check.h), or prints the
// symbols a dylib imports and the library each is bound to.
//
//   macho-check [--minimum VERSION] [--minimum-of NAME=VERSION]... DYLIB...
//   macho-check --imports DYLIB
//
// A dylib's install name must be its file name; its minimum system is VERSION (13.0 unless
// given), or the one given for its name (libLunsett for libLunsett.dylib). Prints one line per
// dylib and per failed check, then "N passed, N failed"; exits 0 only when none failed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "macho.h"

namespace {

constexpr const char* kDefaultMinimum = "13.0";
constexpr const char* kDylibSuffix = ".dylib";
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: macho-check [--minimum VERSION] [--minimum-of NAME=VERSION]... DYLIB...\n"
    "       macho-check --imports DYLIB\n";

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem(const std::string& name) {
  const std::string suffix = kDylibSuffix;
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

int usage(const std::string& problem) {
  std::cerr << "macho-check: " << problem << "\n" << kUsage;
  return kExitUsage;
}

int printImports(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, bytes)) {
    std::cerr << "macho-check: " << path << ": cannot be read\n";
    return kExitFailed;
  }
  const macho_check::Parsed parsed = macho_check::parse(bytes);
  if (!parsed.image) {
    std::cerr << "macho-check: " << path << ": " << parsed.error << "\n";
    return kExitFailed;
  }
  std::set<std::pair<std::string, std::string>> imports;
  for (const macho_check::Import& import : parsed.image->imports) {
    imports.emplace(import.symbol, macho_check::ordinalTarget(*parsed.image, import.ordinal));
  }
  for (const auto& [symbol, library] : imports) std::cout << symbol << ' ' << library << '\n';
  if (!parsed.image->importsError.empty()) {
    std::cerr << "macho-check: " << path << ": " << parsed.image->importsError << "\n";
    return kExitFailed;
  }
  return kExitPassed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--imports") return printImports(args[1]);

  std::string minimumText = kDefaultMinimum;
  std::map<std::string, std::string> minimumOf;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--minimum" || arg == "--minimum-of") {
      if (i + 1 == args.size()) return usage(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--minimum") {
        minimumText = value;
        continue;
      }
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) return usage("--minimum-of takes NAME=VERSION, not " + value);
      minimumOf[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (arg.starts_with("--")) {
      return usage("unknown option " + arg);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) return usage("no dylib given");

  std::map<std::string, std::uint32_t> minimumFor;
  const auto version = macho_check::parseVersion(minimumText);
  if (!version) return usage("not a version: " + minimumText);
  for (const auto& [name, text] : minimumOf) {
    const auto of = macho_check::parseVersion(text);
    if (!of) return usage("not a version: " + text);
    minimumFor[name] = *of;
  }
  std::set<std::string> named;
  for (const std::string& path : paths) named.insert(stem(baseName(path)));
  for (const auto& [name, unused] : minimumFor) {
    if (!named.count(name)) return usage("--minimum-of names " + name + ", which is not among the dylibs");
  }

  int passed = 0;
  int failed = 0;
  for (const std::string& path : paths) {
    const std::string name = baseName(path);
    std::vector<std::uint8_t> bytes;
    if (!readFile(path, bytes)) {
      std::cout << "FAIL " << name << ": " << path << " cannot be read\n";
      ++failed;
      continue;
    }
    const auto of = minimumFor.find(stem(name));
    const macho_check::Expectation expectation{name, of == minimumFor.end() ? *version : of->second};
    const std::vector<macho_check::Finding> findings = macho_check::check(bytes, expectation);
    if (findings.empty()) {
      std::cout << "ok   " << name << "\n";
      ++passed;
      continue;
    }
    for (const macho_check::Finding& finding : findings) {
      std::cout << "FAIL " << name << ": " << finding.check << ": " << finding.message << "\n";
    }
    ++failed;
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? kExitPassed : kExitFailed;
}
