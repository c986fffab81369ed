// The two files a download plug-in hands the agent: its descriptor and its result file. The
// first byte chooses which; the rest is the file's text. A descriptor that is taken names an
// absolute program and keeps a check program only for the command check; a result taken as a
// success says "success": true, and a refused one raises one of the errors callers expect.

#include <string>

#include "Client/Downloads/Plugins/ClientDownloadPluginDescriptor.h"
#include "Client/Downloads/Plugins/ClientDownloadPluginProcess.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"
#include "fuzz/FuzzInput.h"

namespace {

void Descriptor(std::string const& text) {
  try {
    ClientDownloadPluginDescriptor const descriptor = ClientDownloadPluginDescriptor::FromText(UTF8Ref(text));
    std::string const program(AsStringView(descriptor.DownloadCommand().Path()));
    fuzz::Check(!program.empty() && program.front() == '/', "the download program has an absolute path");
    fuzz::Check(descriptor.GetCheckType() <= ClientDownloadPluginDescriptor::Command, "a known check type");
    if (descriptor.GetCheckType() != ClientDownloadPluginDescriptor::Command)
      fuzz::Check(descriptor.CheckCommand().empty() && descriptor.CheckCommandParameters().empty(),
                  "the check program is kept for the command check only");
  } catch (DebuggableException const&) {
    // Every refusal is one of the system's errors: a descriptor error, a JSON or file error.
  }
}

void Result(std::string const& text) {
  try {
    ClientDownloadPluginProcess::CheckResponseText(UTF8Ref(text));
  } catch (DownloadPluginRetryableFailure const&) {
    return;
  } catch (DownloadPluginFailure const&) {
    return;
  } catch (DebuggableException const&) {
    return;
  }
  SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(text));
  auto const* object = dynamic_cast<JSONObject const*>(root.get());
  fuzz::Check(object != nullptr, "a success is an object");
  auto const* success = dynamic_cast<JSONBool const*>(object->Find(UTF8Ref("success")).get());
  fuzz::Check(success != nullptr && success->Value(), "a success says so");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    Descriptor(text);
  } else {
    Result(text);
  }
  return 0;
}
