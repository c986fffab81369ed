#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"

#include <string>

#include "Client/InspectorContexts/Transcode/ClientTranscode.h"

namespace {

// The converter has logged and counted the failure already; a caller that named what it
// converted adds "transcoding {kind} in {label}" to the log, one that did not adds nothing.
bool Labelled(CharacterSetResult const& result, char const* kind, char const* label) {
  if (result.IsSuccess()) return true;
  if (label != nullptr) ClientTranscode::QueueErrorText(std::string("transcoding ") + kind + " in " + label);
  return false;
}

}  // namespace

bool ClientUTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label) {
  (void)output.Release();
  return Labelled(ClientTranscode::UTF8ToLocal(text, output), "UTF8ToLocal", label);
}

bool ClientUTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label) {
  (void)output.Release();
  return Labelled(ClientTranscode::UTF8ToVkf(text, output), "UTF8ToVkf", label);
}

bool ClientVkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const* label) {
  (void)output.Release();
  return Labelled(ClientTranscode::VkfToUTF8(text, output), "VkfToUTF8", label);
}

bool ClientLocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const* label) {
  (void)output.Release();
  return Labelled(ClientTranscode::LocalToUTF8(text, output), "LocalToUTF8", label);
}
