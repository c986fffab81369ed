#pragma once
// What "extract" asks of the archive reader: one archive file unpacked into one folder. The
// executor uses the archive stream reader unless another one is installed
// (ActionShellCommand::InstallArchiveReader).

#include <cstdint>

class FileLocation;

class ArchiveReaderPort {
 public:
  virtual ~ArchiveReaderPort() = default;
  // Unpacks the archive into the existing destination folder; `limit` is the most bytes a
  // compressed archive may expand to, 0 for no limit. Throws on failure (a file error, a
  // format error); what was unpacked until then stays.
  virtual void ReadArchive(FileLocation const& archive, FileLocation const& destination, std::uint64_t limit) = 0;
};

// The archive stream format's reader (Client/Downloads/ArchiveStream).
class ArchiveStreamReader final : public ArchiveReaderPort {
 public:
  void ReadArchive(FileLocation const& archive, FileLocation const& destination, std::uint64_t limit) override;
};
