#include "Client/InspectorContexts/Transcode/ClientTranscodeContext.h"

#include "Client/InspectorContexts/Transcode/ClientTranscode.h"

bool ClientTranscodeContext::RequiredForVkfAndUTF8() const { return ClientTranscode::RequiredForVkfAndUTF8(); }

CharacterSetResult ClientTranscodeContext::VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                                     AutoUString<UTF8>& output) const {
  return ClientTranscode::VkfToUTF8(text, output);
}

CharacterSetResult ClientTranscodeContext::UTF8ToVkf(UStringRef<UTF8> const& text,
                                                     AutoUString<IANANamedTextEncoding>& output) const {
  return ClientTranscode::UTF8ToVkf(text, output);
}

bool ClientTranscodeContext::RequiredForLocalAndUTF8() const { return ClientTranscode::RequiredForLocalAndUTF8(); }

CharacterSetResult ClientTranscodeContext::LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                                       AutoUString<UTF8>& output) const {
  return ClientTranscode::LocalToUTF8(text, output);
}

CharacterSetResult ClientTranscodeContext::UTF8ToLocal(UStringRef<UTF8> const& text,
                                                       AutoUString<IANANamedTextEncoding>& output) const {
  return ClientTranscode::UTF8ToLocal(text, output);
}

void ClientTranscodeContext::LogError(CharacterSetResult const& result) const { ClientTranscode::LogError(result); }
