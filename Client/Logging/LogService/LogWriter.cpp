/*
 * Supplies the writers' default behaviour: the flag is ignored, audit fields give way to a fixed
 * text, and a batch is written message by message.
 */
#include "Client/Logging/LogService/LogWriter.h"

AutoUString<UTF8> NotImplementedAuditFormat() {
  return CopiedUString<UTF8>(UTF8Ref("Not implemented ... ")).Release();
}

AutoUString<UTF8> LogWriter::Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text, bool) {
  return Format(logName, text);
}

AutoUString<UTF8> LogWriter::Format(UStringRef<UTF8> const&, AuditFields const&, UStringRef<UTF8> const&) {
  return NotImplementedAuditFormat();
}

void LogWriter::Write(std::vector<CopiedUString<UTF8>> const& messages) {
  // If one Write throws, the rest of the batch stays unwritten.
  for (CopiedUString<UTF8> const& message : messages) Write(message.Ref());
}

AutoUString<UTF8> FolderLogWriter::Format(UStringRef<UTF8> const&, AuditFields const&,
                                          UStringRef<UTF8> const&) {
  return NotImplementedAuditFormat();
}
