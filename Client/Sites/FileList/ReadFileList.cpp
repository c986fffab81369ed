#include "Client/Sites/FileList/ReadFileList.h"

#include <memory>
#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/MultipartFileListMaker.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/FileList/STDFileListMaker.h"
#include "Core/CaughtException.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"

namespace {

void RegisterCopiers() {
  static bool const registered = [] {
    RegisterExceptionCopier<NotAFileList>();
    return true;
  }();
  (void)registered;
}

void ReadThrough(FileLocation const& location, MessageReceiver& target, CpuBudget* budget) {
  RegisterCopiers();
  MessageMaker message(target);
  LineMaker lines(message);
  CompressionRemover remover;
  ReadFile(location, remover(lines), 0, budget);
}

std::vector<std::string> Names(HashAlgorithms const& list) { return {list.begin(), list.end()}; }

}  // namespace

void ReadFileList(FileLocation const& location, FileListReceiver& receiver, SignatureAcceptancePolicy const& policy,
                  InspectorTranscodeContext const* context, CpuBudget* budget) {
  auto const maker = std::make_unique<MultipartFileListMaker>(context);
  ReadThrough(location, (*maker)(policy, receiver), budget);
}

void ReadFileList(FileLocation const& location, FileListReceiver& receiver, InspectorTranscodeContext const* context) {
  auto const maker = std::make_unique<MultipartFileListMaker>(context);
  ReadThrough(location, (*maker)(receiver), nullptr);
}

void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     SignatureAcceptancePolicy const& policy, InspectorTranscodeContext const* context,
                     CpuBudget* budget) {
  STDFileListMaker maker;
  ReadFileList(location, maker(currentVersion, list), policy, context, budget);
  list.changed = false;
}

void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     SignatureAcceptancePolicy const& policy, FileListHeaderSet& headers,
                     InspectorTranscodeContext const* context) {
  STDFileListMaker maker;
  ReadFileList(location, maker(currentVersion, list, headers), policy, context, nullptr);
  list.changed = false;
}

void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     InspectorTranscodeContext const* context) {
  STDFileListMaker maker;
  ReadFileList(location, maker(currentVersion, list), context);
  list.changed = true;
}

void ReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                     FileListHeaderSet& headers, InspectorTranscodeContext const* context) {
  STDFileListMaker maker;
  ReadFileList(location, maker(currentVersion, list, headers), context);
  list.changed = true;
}

bool TryReadSTDFileList(FileLocation const& location, std::uint32_t currentVersion, STDFileList& list,
                        SignatureAcceptancePolicy const& policy, InspectorTranscodeContext const* context,
                        CpuBudget* budget) {
  AllowableHashAlgorithms& allowed = AllowableHashAlgorithms::The();
  HashAlgorithms const download = allowed.GetDownloadAlgorithms();
  HashAlgorithms const signature = allowed.GetSignatureAlgorithms();
  try {
    ReadSTDFileList(location, currentVersion, list, policy, context, budget);
    return true;
  } catch (NoAuthorizedSignature const&) {
    HashAlgorithms defaults;
    AllowableHashAlgorithms::PushDefaultSignatureAllowed(defaults);
    if (signature == defaults) throw;
  }
  allowed.ResetAllowableHashAlgorithms();
  try {
    ReadSTDFileList(location, currentVersion, list, policy, context, budget);
  } catch (...) {
    allowed.SetAlgorithms(Names(download), Names(signature), false);
    throw;
  }
  return false;
}
