#pragma once
// The agent's content-file and local conversions as the inspector context family presents
// them: each operation hands on to ClientTranscode.

#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"

class ClientTranscodeContext : public InspectorTranscodeContext {
 public:
  bool RequiredForVkfAndUTF8() const override;
  CharacterSetResult VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output) const override;
  CharacterSetResult UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output) const override;
  bool RequiredForLocalAndUTF8() const override;
  CharacterSetResult LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                 AutoUString<UTF8>& output) const override;
  CharacterSetResult UTF8ToLocal(UStringRef<UTF8> const& text,
                                 AutoUString<IANANamedTextEncoding>& output) const override;
  void LogError(CharacterSetResult const& result) const override;
};
