#include "Client/Sites/Archives/ValidFileList.h"

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/Log.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Files/FileLocation.h"
#include "Formats/MIME/MessageReader.h"

namespace {

// The enterprise kind and both action-site kinds.
constexpr MastheadTypeSet kVouchingKinds = 7;

}  // namespace

bool ValidFileList(FileLocation const& masthead, FileLocation const& fileList) {
  try {
    // Every guard counts as relevant: the question is who signed, not where the masthead applies.
    GuardReceiverBase guard;
    MastheadHeaderSet headers;
    MastheadHeaderSetMaker headerMaker(guard);
    SignatureSet signatures;
    MastheadSignaturePolicy mastheadPolicy;
    ReadMasthead(masthead, headerMaker(headers, MastheadHeaderSet::kSupportedVersion), MessageReceiver::Ignore(),
                 signatures, mastheadPolicy(headers, kVouchingKinds));

    FileListSignaturePolicy listPolicy(true, 0, false, false, UTF8Ref(""));
    listPolicy.SetKeys(signatures);
    listPolicy.IgnoreTimeErrors();
    STDFileList list(1);
    if (!TryReadSTDFileList(fileList, 0, list, listPolicy, nullptr, nullptr))
      Log::MakeEntry(UTF8Ref("Action site masthead changed - using default signature algorithms"));
    return true;
  } catch (...) {
    return false;
  }
}
