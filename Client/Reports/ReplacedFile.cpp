#include "Client/Reports/ReplacedFile.h"

#include "Client/Logging/ClientFileRetryLog.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/TemporaryFiles.h"

void WriteReplacingFile(FileLocation const& location, std::function<void(DataReceiver&)> const& write) {
  TemporaryFile file(location.Parent());
  FileDataSink sink;
  DataBufferer<4096> buffer;
  buffer(sink(file.Path(), 0));
  buffer.Start();
  write(buffer);
  buffer.ReceiveEnd();
  file.Path().FlushOnBrokenFilesystemsWithRetry(file.Location(), ClientFileRetryLog::The());
  // The rename makes the bytes durable before the name points at them.
  file.CommitReplacing(location);
}
