#pragma once
// The agent's conversions between UTF-8 and the content-file and local character sets, as
// inspectors, list readers, archives and actions reach them. The conversions never throw: a
// failure comes back as the result, already logged and counted.

#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

class CharacterSetResult;

class InspectorTranscodeContext {
 public:
  InspectorTranscodeContext() = default;
  InspectorTranscodeContext(InspectorTranscodeContext const&) = default;
  InspectorTranscodeContext& operator=(InspectorTranscodeContext const&) = default;
  virtual ~InspectorTranscodeContext() = default;

  // Whether text in the content-file set needs converting (false when it is UTF-8).
  virtual bool RequiredForVkfAndUTF8() const = 0;
  virtual CharacterSetResult VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                       AutoUString<UTF8>& output) const = 0;
  virtual CharacterSetResult UTF8ToVkf(UStringRef<UTF8> const& text,
                                       AutoUString<IANANamedTextEncoding>& output) const = 0;
  virtual bool RequiredForLocalAndUTF8() const = 0;
  virtual CharacterSetResult LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                         AutoUString<UTF8>& output) const = 0;
  virtual CharacterSetResult UTF8ToLocal(UStringRef<UTF8> const& text,
                                         AutoUString<IANANamedTextEncoding>& output) const = 0;
  virtual void LogError(CharacterSetResult const& result) const = 0;
};
