#pragma once
// The times of an item that its ordinary status does not carry.

#include <optional>

#include "Core/Time.h"
#include "Files/FileLocation.h"

// When the item (the target, for a link) was created, in whole seconds, where its file system
// records it; nothing where it does not or the item cannot be examined.
std::optional<Instant> ItemCreationTime(FileLocation const& location);
