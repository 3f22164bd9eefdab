// pe-check: checks that each plug-in DLL (or the host's program) is what ships, or describes one.
//
//   pe-check [--runtime REFERENCE.dll] DLL...
//   pe-check --program EXE...
//   pe-check --describe DLL
//
// A plug-in DLL is a 64-bit x86 DLL that exports `execute` and nothing else (no forwarder),
// imports only DLLs that come with Windows (at load time or delayed), and has no TLS callback of
// its own. mingw-w64's runtime brings TLS callbacks into every DLL it links; REFERENCE is a DLL
// linked the same way around an empty `execute`, and a plug-in may have as many as it has.
// A program (ttsremote.exe) is a 64-bit x86 executable that exports nothing and imports only
// Windows' own DLLs, likewise. Prints one line per file, then "N passed, N failed"; exits 0 only
// when none failed.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pe.h"

namespace {

constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kExport = "execute";

constexpr const char* kUsage =
    "usage: pe-check [--runtime REFERENCE.dll] DLL...\n"
    "       pe-check --program EXE...\n"
    "       pe-check --describe DLL\n";

// The DLLs of Windows itself that a plug-in may import, in lower case. The API sets
// (api-ms-win-...) are Windows' own too.
constexpr const char* kSystemDlls[] = {
    "kernel32.dll", "user32.dll",   "gdi32.dll",  "advapi32.dll", "msvcrt.dll",
    "version.dll",  "dwmapi.dll",   "winmm.dll",  "shell32.dll",  "ole32.dll",
    "oleaut32.dll", "ntdll.dll",    "imm32.dll",  "shlwapi.dll",  "ucrtbase.dll",
};
constexpr std::string_view kApiSetPrefix = "api-ms-win-";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool systemDll(const std::string& name) {
  const auto folded = lower(name);
  if (folded.rfind(kApiSetPrefix, 0) == 0) return true;
  return std::find(std::begin(kSystemDlls), std::end(kSystemDlls), folded) != std::end(kSystemDlls);
}

std::optional<pe_check::Image> load(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot be read";
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  try {
    return pe_check::readImage(bytes);
  } catch (const pe_check::Malformed& error) {
    problem = error.what();
    return std::nullopt;
  }
}

void machineProblems(const pe_check::Image& image, std::vector<std::string>& problems) {
  if (image.machine != pe_check::kMachineAmd64 || !image.pe32Plus) {
    problems.push_back("not x86-64 (machine 0x" + [&] {
      char text[8];
      std::snprintf(text, sizeof text, "%04X", image.machine);
      return std::string(text);
    }() + ")");
  }
}

void importProblems(const pe_check::Image& image, std::vector<std::string>& problems) {
  for (const auto* list : {&image.imports, &image.delayedImports}) {
    for (const auto& name : *list) {
      if (!systemDll(name)) problems.push_back("imports " + name + ", which is not Windows' own");
    }
  }
}

// What is wrong with the DLL, one item each; empty when nothing is.
std::vector<std::string> problemsOf(const pe_check::Image& image, std::size_t runtimeCallbacks) {
  std::vector<std::string> problems;
  machineProblems(image, problems);
  if (!image.dll) problems.push_back("not a DLL");
  std::vector<std::string> extra;
  bool hasExport = false;
  for (const auto& entry : image.exports) {
    if (entry.name == kExport && !entry.forwarded) {
      hasExport = true;
    } else {
      extra.push_back(entry.name);
    }
  }
  if (!hasExport) problems.push_back("does not export execute");
  if (!extra.empty()) {
    std::string names;
    for (const auto& name : extra) names += (names.empty() ? "" : " ") + name;
    problems.push_back("exports more than execute: " + names);
  }
  importProblems(image, problems);
  if (image.tlsCallbacks > runtimeCallbacks) {
    problems.push_back("has " + std::to_string(image.tlsCallbacks) + " TLS callbacks, the runtime " +
                       std::to_string(runtimeCallbacks));
  }
  return problems;
}

// What is wrong with the program, likewise.
std::vector<std::string> programProblemsOf(const pe_check::Image& image) {
  std::vector<std::string> problems;
  machineProblems(image, problems);
  if (image.dll) problems.push_back("a DLL, not a program");
  if (!image.exports.empty()) {
    std::string names;
    for (const auto& entry : image.exports) names += (names.empty() ? "" : " ") + entry.name;
    problems.push_back("exports " + names);
  }
  importProblems(image, problems);
  return problems;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int describe(const std::string& path) {
  std::string problem;
  const auto image = load(path, problem);
  if (!image) {
    std::cerr << "pe-check: " << path << ": " << problem << "\n";
    return kExitFailed;
  }
  std::printf("machine 0x%04X%s%s\n", image->machine, image->pe32Plus ? " PE32+" : " PE32",
              image->dll ? " DLL" : "");
  for (const auto& entry : image->exports) {
    std::cout << "export " << entry.name << (entry.forwarded ? " (forwarded)" : "") << "\n";
  }
  for (const auto& name : image->imports) std::cout << "import " << name << "\n";
  for (const auto& name : image->delayedImports) std::cout << "delay-import " << name << "\n";
  std::cout << "tls-callbacks " << image->tlsCallbacks << "\n";
  return kExitPassed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "--describe") return describe(arguments[1]);
  std::size_t runtimeCallbacks = 0;
  bool programs = false;
  std::vector<std::string> dlls;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--program" && i == 0) {
      programs = true;
    } else if (arguments[i] == "--runtime" && !programs) {
      if (i + 1 == arguments.size()) {
        std::cerr << "pe-check: --runtime needs a DLL\n" << kUsage;
        return kExitUsage;
      }
      std::string problem;
      const auto reference = load(arguments[++i], problem);
      if (!reference) {
        std::cerr << "pe-check: " << arguments[i] << ": " << problem << "\n";
        return kExitUsage;
      }
      runtimeCallbacks = reference->tlsCallbacks;
    } else if (arguments[i].rfind("--", 0) == 0) {
      std::cerr << "pe-check: unknown option " << arguments[i] << "\n" << kUsage;
      return kExitUsage;
    } else {
      dlls.push_back(arguments[i]);
    }
  }
  if (dlls.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  int passed = 0;
  int failed = 0;
  for (const auto& path : dlls) {
    std::string problem;
    const auto image = load(path, problem);
    const auto problems = !image    ? std::vector<std::string>{problem}
                          : programs ? programProblemsOf(*image)
                                     : problemsOf(*image, runtimeCallbacks);
    if (problems.empty()) {
      std::cout << "ok   " << baseName(path) << "\n";
      ++passed;
      continue;
    }
    for (const auto& item : problems) std::cout << "FAIL " << baseName(path) << ": " << item << "\n";
    ++failed;
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? kExitPassed : kExitFailed;
}
