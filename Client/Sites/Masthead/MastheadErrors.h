#pragma once
// The failures of reading a masthead that belong to its format.

#include "Core/Exceptions/Exceptions.h"

// The entity is neither a signed message nor a related body of the masthead type.
class NotAMasthead : public DebuggableException {};

// An operator was asked for by a position past the end of the operator list.
class BadOperatorIndex : public DebuggableException {};

// A header value with no capacity of its own in the format (the relevance clause, the hash
// algorithm lists, the TLS cipher list), or the list of sites exempt from the action lock, grew
// beyond what the agent keeps of any masthead.
class MastheadValueTooLarge : public DebuggableException {};
