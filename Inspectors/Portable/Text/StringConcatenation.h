#pragma once
// The "concatenation" aggregates over strings: the items joined, directly or with a delimiter
// between them, into one UTF-8 string. Each fold tests every item against a target encoding and
// leaves out the items that it cannot represent, together with their delimiter: "concatenation"
// targets UTF-8 (which represents everything) except while an action writes a file's text, when
// it targets the local encoding; "local encoding concatenation" and "vkf encoding
// concatenation" always target the local and the content-file encoding. A text that would pass
// the value bound ends the fold with ValueTooLarge before the item is copied.

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

// The delimiter of a concatenation cannot be represented in its target encoding.
class DelimiterUnrepresentable : public DebuggableException {};

// The target of "concatenation": the local encoding while the evaluating context reports a
// running action that substitutes relevance into a file's text, UTF-8 in every other case
// (no context, no action interface, no running action, or the action data cannot be read).
IANANamedTextEncoding const& ConcatenationTargetEncoding();

class string_concatenation {
 public:
  // The start of a fold: empties the text and records the target.
  void Start(IANANamedTextEncoding const& target);
  void StartForContext();
  void StartLocal();
  void StartVkf();

  void Add(Of, inspector_string const& item);
  // Throws DelimiterUnrepresentable when the delimiter cannot be represented.
  void AddDelimited(inspector_string const& delimiter, Of, inspector_string const& item);

  // The text built; NextFinal ends the list (NoSuchObject).
  inspector_string FirstFinal();
  inspector_string NextFinal();

 private:
  // Whether the target represents the text under the action; true at once for a UTF-8 target.
  bool Converts(inspector_string const& text, CharacterSet::InvalidCharacterAction action) const;

  AutoUString<UTF8> m_builder;
  bool m_started = false;
  bool m_targetIsUTF8 = true;
  IANANamedTextEncoding m_target;
};
