#pragma once
// The errors of the session's stores for an ID they do not hold. Callers test first
// (HasAction, HasOffer, HasMessage, HasActionScript); the errors carry no text.

#include "Core/Exceptions/Exceptions.h"

class NoSuchActionRequestID : public DebuggableException {};
// Also the action script store's error: its keys are offer IDs.
class NoSuchOfferID : public DebuggableException {};
class NoSuchMessageRequest : public DebuggableException {};
