#pragma once
// What extracting an archive needs of the gather of one site. The site's gather fills it in;
// pointers that may be null say what then stands in.

#include "Client/Sites/Archives/ArchiveLimits.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"

class ArchiveLog;
class ArchiveNameTranscoder;
class CpuBudget;
class FileRetryLog;
class OmittedFileList;

struct ArchiveSite {
  // Where every produced file is written: the site's "Get" folder, which must exist.
  FileLocation gatherFolder;
  // The digest algorithms the gather accepts, strongest first.
  HashAlgorithms algorithms;
  // The master action site, an operator site or a mailbox site.
  bool actionKind = false;
  // Asked for action-kind sites only; null: nothing is omitted.
  OmittedFileList const* omitted = nullptr;
  // Null: names without the UTF-8 mark are taken as they are.
  ArchiveNameTranscoder const* transcoder = nullptr;
  // Consulted by full-site extraction only; null: never held back.
  CpuBudget* budget = nullptr;
  // Null: the debug message log.
  ArchiveLog* log = nullptr;
  // Null: the client's file-retry log.
  FileRetryLog const* retryLog = nullptr;
  ArchiveLimits limits;
};
