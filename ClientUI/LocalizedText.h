#pragma once
// Fixed English texts through the translation overrides. The English text is the translation
// key; its placeholders are bound to the arguments in the order the English text names them, and
// the translation is expanded by name.
//
// A translation comes from a file the agent hands over, so it is formatted without trusting it:
// a placeholder it names that the English text does not bind (or a reserved name that does not
// exist) stays as written, braces and all, a placeholder it leaves out is simply not shown, and
// a translation with a "{" that never closes is ignored in favour of the English text. Nothing
// reads past the arguments given.

#include <initializer_list>
#include <string_view>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

// The translation of the English text in the process-wide overrides, or the English text.
UStringRef<UTF8> TranslatedText(std::string_view english);

// The English text's translation (`text`) expanded with the arguments bound by the English
// text's placeholders. More or fewer arguments than the English text names is a programming
// error: the English texts are the program's own.
AutoUString<UTF8> FormatTranslated(std::string_view english, UStringRef<UTF8> const& text,
                                   std::initializer_list<UStringRef<UTF8>> arguments = {});

// Looks the text up and expands it.
AutoUString<UTF8> LocalizedText(std::string_view english, std::initializer_list<UStringRef<UTF8>> arguments = {});
