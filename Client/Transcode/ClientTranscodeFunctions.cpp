#include "Client/Transcode/ClientTranscodeFunctions.h"

#include <string>

#include "Client/Transcode/ClientTranscode.h"

namespace {

// A failure is logged and counted only when the caller named what it converted; the log line
// carries "transcoding {kind} in {label}" as the result's context.
bool Labelled(CharacterSetResult result, char const* kind, char const* label) {
  if (result.IsSuccess()) return true;
  if (label != nullptr) {
    result.SetContext((std::string("transcoding ") + kind + " in " + label).c_str());
    ClientTranscode::LogError(result);
  }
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
