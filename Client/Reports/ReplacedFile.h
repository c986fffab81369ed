#pragma once
// The files of the reports that must survive an interruption whole (the report sequence data,
// the property lists): written under a temporary name beside the file through a 4,096-byte
// buffer, then renamed into place once the bytes are on the disk, so that a crash leaves the old
// file or the new one. Failures pass on, and the temporary file goes.

#include <functional>

#include "Files/FileLocation.h"

class DataReceiver;

void WriteReplacingFile(FileLocation const& location, std::function<void(DataReceiver&)> const& write);
