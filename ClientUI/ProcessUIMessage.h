#pragma once
// Applies one document of the agent ("ClientToUI") to the session: every kind of message the UI
// understands is read from the root's direct children of exactly its name and applied in one
// fixed order, each list handed to the child UI session first when the session relays it. Before
// the session is initialised only a document with "InitializationInfo" counts: its first one
// initialises the session and the rest of the document is applied; any other document is lost.
// Main thread only.

#include <memory>

#include "Formats/XML/XMLElement.h"

class ClientUISession;

// The flags are only ever set: the main window's enablement, the tray and the balloon changed.
// A value that does not convert ends the call with the converter's error, the kinds before it
// staying applied.
void ProcessUIMessage(std::unique_ptr<XMLElement const> document, ClientUISession& session, bool& mainDialogChanged,
                      bool& trayChanged, bool& balloonChanged);
