#pragma once
// The failures of loading a masthead beyond those of its format and signatures.

#include "Core/Exceptions/Exceptions.h"

// The masthead could not be read or verified, announces no known kind, or names no gather or
// location URL that the agent may gather from (a missing one, or one that names a local file).
class InvalidMastheadError : public DebuggableException {};

// The signer's chain is not authorised for any of the masthead kinds the reader accepts. It is
// recorded as the cause of the signature set's NoAuthorizedSignature.
class UnacceptableMastheadType : public DebuggableException {};
