#include "Client/Relays/ClientAuthentication/MastheadSigners.h"

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Files/FileLocation.h"
#include "Formats/MIME/MessageReader.h"

namespace {

void ReadMastheadParts(FileLocation const& masthead, MastheadTypeSet kinds, MastheadHeaderSet& headers,
                       SignatureSet& signatures) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, headerMaker(headers, MastheadHeaderSet::kSupportedVersion), MessageReceiver::Ignore(),
               signatures, policy(headers, kinds));
}

}  // namespace

void ReadMastheadSigners(FileLocation const& masthead, MastheadTypeSet kinds, SignatureSet& signatures) {
  MastheadHeaderSet headers;
  ReadMastheadParts(masthead, kinds, headers, signatures);
}

void ReadMastheadHeaders(FileLocation const& masthead, MastheadTypeSet kinds, MastheadHeaderSet& headers) {
  SignatureSet signatures;
  ReadMastheadParts(masthead, kinds, headers, signatures);
}
