#pragma once
// Reading a whole masthead file: the signed message is verified while its signed entity is
// taken apart by the masthead reader (MastheadMaker) into the header receiver, and the related
// body's parts go, each as a message, to the part receiver (normally a MastheadPartLocator).
// Positions the receivers see are byte offsets in the whole input, so part ranges can be read
// back from the file later. After the input the signers are authorised under the policy.
//
// Throws what the readers throw (NotAMasthead, MIME and file errors) and NoAuthorizedSignature
// (or one of its subclasses) when no signer was both verified and authorised.

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"

class DataReader;
class FileLocation;
class MastheadHeaderReceiver;
class MessageReceiver;
class SignatureAcceptancePolicy;
class SignatureSet;

void ReadMasthead(DataReader& input, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy);
void ReadMasthead(FileLocation const& file, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy);
void ReadMasthead(ConstData bytes, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy);
void ReadMasthead(UStringRef<UTF8> const& text, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, SignatureAcceptancePolicy const& policy);
