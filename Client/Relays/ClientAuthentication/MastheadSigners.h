#pragma once
// The signers of a masthead file, read with its signatures checked by the masthead signature
// policy for the kinds given; the message body is not kept. Throws what ReadMasthead throws.

#include "Client/Sites/Masthead/MastheadType.h"

class FileLocation;
class MastheadHeaderSet;
class SignatureSet;

void ReadMastheadSigners(FileLocation const& masthead, MastheadTypeSet kinds, SignatureSet& signatures);
// The masthead's header set, read with its signatures checked the same way.
void ReadMastheadHeaders(FileLocation const& masthead, MastheadTypeSet kinds, MastheadHeaderSet& headers);
