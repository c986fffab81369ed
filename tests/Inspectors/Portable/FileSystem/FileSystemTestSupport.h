#pragma once
// A folder of file-system items for the file-system inspectors' tests, and the evaluation of a
// question's text with "T" standing for that folder.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace file_system_test {

inline void WriteFile(std::string const& path, std::string const& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline void WriteInfo(std::string const& bundle, std::string const& entries) {
  std::filesystem::create_directories(bundle + "/Contents");
  WriteFile(bundle + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
                "</dict>\n</plist>\n");
}

// sub/, plain.txt, Notes.txt, README, .hidden, x.tar.gz, doc.json, a/b/c, A/b/d, a dangling link, a FIFO, a link loop,
// B.app (short version 2.1, bundle version 2.1.3) and P.app (only bundle version 12.3.4f5).
inline std::string MakeItems() {
  std::string folderPath = zln_test::TestRootPattern("zln-file-system-XXXXXX");
  char* const folder = folderPath.data();
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  std::string const t = folder;
  std::filesystem::create_directories(t + "/sub");
  WriteFile(t + "/plain.txt", "plain");
  WriteFile(t + "/Notes.txt", "notes");
  WriteFile(t + "/README", "readme");
  std::filesystem::create_directories(t + "/a/b");
  WriteFile(t + "/a/b/c", "c");
  std::filesystem::create_directories(t + "/A/b");
  WriteFile(t + "/A/b/d", "d");
  WriteFile(t + "/.hidden", "");
  WriteFile(t + "/x.tar.gz", "");
  WriteFile(t + "/doc.json", "{\"a\": 1}");
  std::filesystem::create_symlink(t + "/nowhere", t + "/dangling");
  std::filesystem::create_symlink(t + "/loop2", t + "/loop1");
  std::filesystem::create_symlink(t + "/loop1", t + "/loop2");
  std::filesystem::create_directory_symlink(t + "/sub", t + "/sublink");
  if (::mkfifo((t + "/fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  WriteInfo(t + "/B.app",
            "<key>CFBundleShortVersionString</key><string>2.1</string>\n"
            "<key>CFBundleVersion</key><string>2.1.3</string>\n");
  WriteInfo(t + "/P.app", "<key>CFBundleVersion</key><string>12.3.4f5</string>\n");
  return t;
}

inline std::string Replace(std::string text, std::string const& from, std::string const& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The values as text joined by "|", or "E: " and the error's text.
inline std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

}  // namespace file_system_test
