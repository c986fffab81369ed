#pragma once
// The user's language for the UI's translation files: the first entry of LANGUAGE, else the
// language of LC_ALL, LC_MESSAGES or LANG (the first of them set), else LANG of the system's
// "/etc/default/locale", each without its codeset or modifier ("de_CH.UTF-8" gives "de_CH").
// "C", "POSIX" or nothing at all gives "en": a user with no language set still gets a UI.

#include <functional>
#include <string>
#include <string_view>

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<char const*(char const*)>;

// `defaultLocale` is the text of the system's locale file ("" when it cannot be read).
std::string UserLanguageName(EnvironmentLookup const& environment, std::string_view defaultLocale);
// The same from the process environment and the locale file under the system root.
std::string UserLanguageName();
