#include "Client/Actions/Records/MainThreadActionHistoryLogger.h"

#include "Client/Logging/Log.h"

void MainThreadActionHistoryLogger::Log(UStringRef<UTF8> const& line) { ::Log::MakeEntry(line); }
