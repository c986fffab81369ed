/*
 * Reduces locale settings to a bare language name for the UI. The decision is made in the overload
 * that takes a lookup and a text, which itself reads neither the process environment nor the disk;
 * the one without arguments feeds it that environment and the start of the system's locale file.
 */
#include "ClientUI/App/LanguageNames.h"

#include <cstdlib>
#include <fstream>

#include "Files/SystemRoot.h"

namespace {

// The locale file is a handful of lines; more than this is not read.
constexpr std::size_t kLocaleFileLimit = 64 * 1024;

// "de_CH.UTF-8@euro" → "de_CH"; "C" and "POSIX" → "".
std::string LanguageOfLocale(std::string_view locale) {
  // With neither character present, find_first_of gives npos and substr keeps the whole name.
  // "C.UTF-8" is cut to "C" first, so it counts as no language too.
  std::size_t const end = locale.find_first_of(".@");
  std::string_view const language = locale.substr(0, end);
  if (language == "C" || language == "POSIX") return std::string();
  return std::string(language);
}

// The value of LANG in the locale file's lines ("LANG=de_CH.UTF-8", perhaps quoted); the last
// assignment counts.
std::string LangOfLocaleFile(std::string_view text) {
  std::string found;
  while (!text.empty()) {
    std::size_t const end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, 5) != "LANG=") continue;
    line.remove_prefix(5);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    // The size test keeps a lone quote from counting as both ends.
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
      line = line.substr(1, line.size() - 2);
    found = std::string(line);
  }
  return found;
}

}  // namespace

std::string UserLanguageName(EnvironmentLookup const& environment, std::string_view defaultLocale) {
  if (char const* const list = environment("LANGUAGE"); list != nullptr && *list != 0) {
    std::string_view const entries(list);
    // Only the first entry is tried: "C:fr" does not give "fr" but goes on to the variables below.
    std::string const first = LanguageOfLocale(entries.substr(0, entries.find(':')));
    if (!first.empty()) return first;
  }
  for (char const* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    char const* const value = environment(name);
    if (value == nullptr || *value == 0) continue;
    std::string const language = LanguageOfLocale(value);
    // The first variable that is set settles it: LC_ALL=C with LANG=de_DE gives "en".
    return language.empty() ? "en" : language;
  }
  std::string const language = LanguageOfLocale(LangOfLocaleFile(defaultLocale));
  return language.empty() ? "en" : language;
}

std::string UserLanguageName() {
  std::string text;
  std::ifstream file(SystemRoot::Resolve("/etc/default/locale"), std::ios::binary);
  if (file) {
    text.resize(kLocaleFileLimit);
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(file.gcount()));
  }
  return UserLanguageName([](char const* name) -> char const* { return std::getenv(name); }, text);
}
