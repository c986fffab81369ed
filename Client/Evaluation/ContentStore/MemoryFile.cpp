#include "Client/Evaluation/ContentStore/MemoryFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Client/Sites/Store/SiteMapHolder.h"
#include "Core/Overflow.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"

MemoryFile::MemoryFile(FileLocation location, std::uint32_t capacity)
    : m_location(std::move(location)),
      m_capacity(capacity == 0 ? 1 : capacity),
      m_buffer(std::make_unique<unsigned char[]>(m_capacity)) {}

MemoryFile::~MemoryFile() {
  try {
    if (Spilled()) {
      if (m_keep) m_path.Flush();
      m_path.Close();
    }
  } catch (...) {
  }
  if (!m_keep) {
    try {
      ForceNonexistenceWithRetry(m_location, SiteMapHolder::RetryLog());
    } catch (...) {
    }
  }
}

void MemoryFile::RequireData() const {
  if (m_inFile && !Spilled()) throw FileNotOpenError(m_location, 0);
}

MemoryFile& MemoryFile::operator<<(ConstData data) {
  RequireData();
  std::uint64_t const end = std::uint64_t{m_position} + data.size();
  if (end > UINT32_MAX) throw RequiredValueWouldOverflow();
  if (Spilled()) {
    WriteFile(data);
  } else if (data.size() < m_capacity - std::min(m_position, m_capacity)) {
    std::memcpy(m_buffer.get() + m_position, data.begin(), data.size());
  } else {
    try {
      m_path.OpenNewOrAsNew(m_location);
      FileWriter(m_path, 0) << ConstData(m_buffer.get(), m_buffer.get() + m_length);
    } catch (...) {
      Discard();
      throw;
    }
    m_inFile = true;
    WriteFile(data);
  }
  m_position = static_cast<std::uint32_t>(end);
  m_length = m_position;
  return *this;
}

void MemoryFile::WriteFile(ConstData data) {
  std::uint64_t const end = std::uint64_t{m_position} + data.size();
  try {
    FileWriter(m_path, m_position) << data;
    // The file ends where the data does, so that what is read back or kept is no longer than
    // Length after a write that followed Start.
    if (end < m_length) m_path.SetLength(static_cast<long long>(end));
  } catch (...) {
    Discard();
    throw;
  }
}

void MemoryFile::Discard() noexcept {
  try {
    m_path.Close();
  } catch (...) {
  }
  try {
    ForceNonexistenceWithRetry(m_location, SiteMapHolder::RetryLog());
  } catch (...) {
  }
}

void MemoryFile::WriteToFile() {
  RequireData();
  m_keep = true;
  if (Spilled()) {
    m_path.FlushOnBrokenFilesystemsWithRetry(m_location, SiteMapHolder::RetryLog());
    m_path.Close();
    return;
  }
  try {
    m_path.OpenNewOrAsNew(m_location);
    FileWriter(m_path, 0) << ConstData(m_buffer.get(), m_buffer.get() + m_length);
    m_path.Flush();
    m_path.Close();
  } catch (...) {
    Discard();
    throw;
  }
}

void MemoryFile::operator>>(Buffer& buffer) {
  RequireData();
  if (Spilled()) {
    FileReader reader(m_path, m_position);
    reader >> buffer;
    if (reader.Offset() > UINT32_MAX) throw RequiredValueWouldOverflow();
    m_position = static_cast<std::uint32_t>(reader.Offset());
    return;
  }
  if (m_position >= m_length) throw EndOfFileError(m_location, 0);
  std::uint32_t const count = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_length - m_position, buffer.RoomLength()));
  std::memcpy(buffer.Cursor(), m_buffer.get() + m_position, count);
  buffer.Advance(count);
  m_position += count;
}
