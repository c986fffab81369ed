#include "Client/Downloads/Plugins/ClientDownloadPluginProcess.h"

#include <sys/stat.h>

#include <string>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Plugins/PluginFiles.h"
#include "Files/TemporaryLocations.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONWriter.h"
#include "Network/URL/URL.h"

namespace {

constexpr char kInvalidResult[] = "The plugin failed to write the response file or wrote an invalid one: ";

std::string ProcessText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

class JSONObjectText {
 public:
  JSONObjectText() : m_writer(m_builder) {
    m_writer.BeginDocument();
    m_writer.BeginObject();
  }
  void String(char const* key, std::string_view value) {
    m_writer.AddKey(UTF8Ref(key));
    m_writer.WriteString(UTF8Ref(value));
  }
  void Null(char const* key) {
    m_writer.AddKey(UTF8Ref(key));
    m_writer.WriteNull();
  }
  void Bool(char const* key, bool value) {
    m_writer.AddKey(UTF8Ref(key));
    m_writer.WriteBool(value);
  }
  std::string Finish() {
    m_writer.EndObject();
    m_writer.EndDocument();
    return ProcessText(m_builder.Release().Ref());
  }

 private:
  UStringBuilder<UTF8> m_builder;
  JSONWriter m_writer;
};

// The path as one quoted stretch of the command line: a double quote in it is marked so that
// the split gives it back.
std::string QuotedForCommandLine(std::string_view path) {
  std::string quoted = "\"";
  for (char const c : path) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

void UnixClientDownloadPluginProcessFailureHandler::operator()(UStringRef<UTF8> const& errorText) {
  std::string failure = "Failed to launch download plugin";
  if (!errorText.empty()) failure += ": " + ProcessText(errorText);
  JSONObjectText result;
  result.Bool("success", false);
  result.Null("retryable_failure");
  result.String("failure", failure);
  WritePluginFile(m_resultFile, result.Finish());
}

std::unique_ptr<ClientDownloadPluginProcess> ClientDownloadPluginProcess::StartProcess(
    FileLocation const& downloadCommand, UStringRef<UTF8> const& downloadCommandParameters,
    DownloadFileInfo const& entry, URL const& source, FileLocation const& folder, FileName const& targetName,
    DownloadPluginLog const& log, DownloadPluginTimings const& timings) {
  auto process = std::make_unique<ClientDownloadPluginProcess>(timings);
  process->m_argumentFile =
      std::make_unique<DownloadPluginOwnedFile>(CreateUniqueFileLocation(folder, UTF8Ref("zelnor")));
  process->m_resultFile =
      std::make_unique<DownloadPluginOwnedFile>(CreateUniqueFileLocation(folder, UTF8Ref("zelnor")));
  process->m_target = folder.Child(targetName);

  std::string const name = entry.GetName();
  JSONObjectText argument;
  argument.String("name", name);
  argument.String("url", entry.Url());
  argument.String("hash", entry.HashValue());
  argument.String("size", entry.SizeText());
  argument.String("relay_url", AsStringView(source.UText()));
  argument.String("target_path", AsStringView(process->m_target.Path()));
  argument.String("result_path", AsStringView(process->ResultFile().Path()));
  WritePluginFile(process->ArgumentFile(), argument.Finish());

  std::string const parameters = ProcessText(downloadCommandParameters) + " --download=" +
                                 QuotedForCommandLine(AsStringView(process->ArgumentFile().Path()));
  log("DownloadPluginProcess: About to download file \"" + name + "\" running plugin " +
      ProcessText(downloadCommand.Path()) + " with argument " + parameters);
  UnixClientDownloadPluginProcessFailureHandler handler(process->ResultFile());
  process->DownloadPluginBaseProcess::StartProcess(downloadCommand, UTF8Ref(parameters), handler, true);
  return process;
}

void ClientDownloadPluginProcess::CheckResponseText(UStringRef<UTF8> const& text) {
  SharingPtr<JSONValue> root;
  try {
    root = ParsePluginJSON(text);
  } catch (InvalidJSON const& error) {
    throw DownloadPluginRetryableFailure(UTF8Ref(kInvalidResult + ProcessText(error.uwhat())));
  }
  bool success = false;
  JSONMember(root, UTF8Ref("success"), success);
  if (success) return;
  NullOr<CopiedUString<UTF8>> retryable;
  JSONMember(root, UTF8Ref("retryable_failure"), retryable);
  if (!retryable.IsNull()) throw DownloadPluginRetryableFailure(retryable->Ref());
  NullOr<CopiedUString<UTF8>> failure;
  JSONMember(root, UTF8Ref("failure"), failure);
  if (!failure.IsNull()) throw DownloadPluginFailure(failure->Ref());
  throw DownloadPluginFailure("Insconsistent result file content");
}

void ClientDownloadPluginProcess::CheckResponse() const {
  PluginFileText const result = ReadPluginFile(ResultFile(), false);
  switch (result.problem) {
    case PluginFileText::None:
    case PluginFileText::Insecure:
      break;
    case PluginFileText::Link:
      throw DownloadPluginRetryableFailure(UTF8Ref(std::string(kInvalidResult) + "the result file was replaced by a link"));
    case PluginFileText::NotRegular:
      throw DownloadPluginRetryableFailure(UTF8Ref(std::string(kInvalidResult) + "the result file is no regular file"));
    case PluginFileText::TooLarge:
      throw DownloadPluginRetryableFailure(UTF8Ref(std::string(kInvalidResult) + "the result file is larger than " +
                                                   std::to_string(kMaximumPluginFileSize) + " bytes"));
  }
  CheckResponseText(UTF8Ref(result.text));
  // The hash is proven later; what the plug-in leaves must at least be a file of its own.
  struct stat info {};
  if (lstat(m_target.LocalPath().Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw DownloadPluginFailure(UTF8Ref("The plugin reported success but left no regular file at " +
                                        ProcessText(m_target.Path())));
}
