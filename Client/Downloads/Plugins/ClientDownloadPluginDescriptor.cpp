#include "Client/Downloads/Plugins/ClientDownloadPluginDescriptor.h"

#include <sys/stat.h>

#include "Client/Downloads/Plugins/PluginFiles.h"
#include "Files/SystemRoot.h"
#include "Formats/JSON/JSONSerialize.h"

namespace {

std::string DescriptorText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

[[noreturn]] void Reject(std::string const& text) { throw ClientDownloadPluginDescriptorException(UTF8Ref(text)); }

[[noreturn]] void RejectInsecure(FileLocation const& location) {
  Reject("Insecure download plugin file: " + DescriptorText(location.Path()));
}

// A command named by its absolute path, under the system root.
FileLocation CommandLocation(CopiedUString<UTF8> const& path) {
  std::string const text = DescriptorText(path.Ref());
  if (text.empty() || text.front() != '/') Reject("Executable command not existing: " + text);
  return FileLocation(UTF8Ref(SystemRoot::Resolve(text)));
}

std::string ParametersOf(NullOr<CopiedUString<UTF8>> const& parameters) {
  return parameters.IsNull() ? std::string() : DescriptorText(parameters->Ref());
}

}  // namespace

ClientDownloadPluginDescriptor::ClientDownloadPluginDescriptor(FileLocation const& file) {
  PluginFileText const content = ReadPluginFile(file, true);
  switch (content.problem) {
    case PluginFileText::None:
      break;
    case PluginFileText::TooLarge:
      Reject("Download plugin file is larger than " + std::to_string(kMaximumPluginFileSize) +
             " bytes: " + DescriptorText(file.Path()));
    case PluginFileText::Link:
    case PluginFileText::NotRegular:
    case PluginFileText::Insecure:
      RejectInsecure(file);
  }
  Read(UTF8Ref(content.text));
}

ClientDownloadPluginDescriptor ClientDownloadPluginDescriptor::FromText(UStringRef<UTF8> const& text) {
  ClientDownloadPluginDescriptor descriptor;
  descriptor.Read(text);
  return descriptor;
}

ClientDownloadPluginDescriptor::CheckType ClientDownloadPluginDescriptor::AsCheckType(std::string_view text) {
  if (text == "none") return None;
  if (text == "relay") return Relay;
  if (text == "command") return Command;
  Reject("Invalid download check type: " + std::string(text));
}

void ClientDownloadPluginDescriptor::VerifyCommandExists(FileLocation const& location) {
  struct stat info {};
  if (stat(location.LocalPath().Get(), &info) != 0 || !S_ISREG(info.st_mode))
    Reject("Executable command not existing: " + DescriptorText(location.Path()));
}

void ClientDownloadPluginDescriptor::Read(UStringRef<UTF8> const& text) {
  SharingPtr<JSONValue> const root = ParsePluginJSON(text);
  CopiedUString<UTF8> scheme;
  JSONMember(root, UTF8Ref("managed_scheme"), scheme);
  m_managedScheme = DescriptorText(scheme.Ref());
  CopiedUString<UTF8> checkType;
  JSONMember(root, UTF8Ref("check_type"), checkType);
  m_checkType = AsCheckType(AsStringView(checkType.Ref()));
  if (m_checkType == Command) {
    CopiedUString<UTF8> checkCommand;
    JSONMember(root, UTF8Ref("check_cmd"), checkCommand);
    m_checkCommand = CommandLocation(checkCommand);
    VerifyCommandExists(m_checkCommand);
    NullOr<CopiedUString<UTF8>> checkParameters;
    JSONMember(root, UTF8Ref("check_cmd_pars"), checkParameters);
    m_checkCommandParameters = ParametersOf(checkParameters);
  }
  CopiedUString<UTF8> downloadCommand;
  JSONMember(root, UTF8Ref("download_cmd"), downloadCommand);
  m_downloadCommand = CommandLocation(downloadCommand);
  VerifyCommandExists(m_downloadCommand);
  // The program runs as the agent: whoever may change it may run anything as the agent.
  struct stat info {};
  if (stat(m_downloadCommand.LocalPath().Get(), &info) != 0 || !IsProtectedItem(info))
    RejectInsecure(m_downloadCommand);
  NullOr<CopiedUString<UTF8>> downloadParameters;
  JSONMember(root, UTF8Ref("download_cmd_pars"), downloadParameters);
  m_downloadCommandParameters = ParametersOf(downloadParameters);
}
