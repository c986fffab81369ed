#include "Client/Sites/Masthead/ReadMasthead.h"

#include "Client/Sites/Masthead/MastheadMaker.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"

void ReadMasthead(DataReader& input, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy) {
  MessageMaker partReader(parts);
  MastheadMaker maker;
  MessageMaker entity(maker(headers, partReader));
  SignedMessageMaker verifier;
  MessageMaker message(verifier(entity, signatures));
  ReadReader(input, message);
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
}

void ReadMasthead(FileLocation const& file, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy) {
  FileReadingPath path(file);
  FileReader reader(path, 0);
  ReadMasthead(reader, headers, parts, signatures, policy);
}

void ReadMasthead(ConstData bytes, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy) {
  ConstDataReader reader(bytes);
  ReadMasthead(reader, headers, parts, signatures, policy);
}

void ReadMasthead(UStringRef<UTF8> const& text, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy) {
  ReadMasthead(ConstData(text), headers, parts, signatures, policy);
}
