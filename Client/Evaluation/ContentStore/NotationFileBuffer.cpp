#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"

#include <array>
#include <cstring>

#include "Client/Evaluation/ContentStore/NotationFile.h"

namespace {

constexpr std::uint32_t kSlots = NotationFileBuffer::kCapacity;

struct PendingNotations {
  NotationFile* file = nullptr;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  // The slot of the first index: a run grows forward from slot 0 and backward from the last
  // slot, so that it moves at most once per change of direction.
  std::uint32_t start = 0;
  std::array<NotationBuffer, kSlots> storage;
  std::uint32_t references = 0;
  bool on = false;

  std::uint32_t Count() const { return file == nullptr ? 0 : last - first + 1; }
  void Move(std::uint32_t to) {
    std::memmove(storage[to].data(), storage[start].data(), std::size_t{Count()} * kNotationBufferSize);
    start = to;
  }
  void Clear() {
    file = nullptr;
    first = last = start = 0;
  }
};

PendingNotations gBuffer;

}  // namespace

void NotationFileBuffer::SetBufferedWrite(bool on) {
  if (!on) FlushNotations();
  gBuffer.on = on;
}

bool NotationFileBuffer::Buffering() { return gBuffer.on; }

void NotationFileBuffer::FlushBufferedWrite() {
  if (gBuffer.on) FlushNotations();
}

void NotationFileBuffer::Write(NotationFile& file, std::uint32_t index, NotationBuffer const& record) {
  if (gBuffer.file != nullptr) {
    bool const extends = index == gBuffer.last + 1 || index + 1 == gBuffer.first;
    if (gBuffer.file != &file || !extends || gBuffer.Count() >= kSlots) FlushNotations();
  }
  AddNotation(file, index, record);
}

void NotationFileBuffer::AddNotation(NotationFile& file, std::uint32_t index, NotationBuffer const& record) {
  if (gBuffer.references != 0) throw AddNotationWhileOutstandingReference();
  if (gBuffer.file == nullptr) {
    gBuffer.file = &file;
    gBuffer.first = gBuffer.last = index;
    gBuffer.start = 0;
    gBuffer.storage[0] = record;
    return;
  }
  if (gBuffer.file != &file || gBuffer.Count() >= kSlots) throw NotationFileBufferError();
  if (index == gBuffer.last + 1) {
    if (gBuffer.start != 0) gBuffer.Move(0);
    gBuffer.storage[gBuffer.Count()] = record;
    gBuffer.last = index;
  } else if (index + 1 == gBuffer.first) {
    if (gBuffer.start == 0) gBuffer.Move(kSlots - gBuffer.Count());
    --gBuffer.start;
    gBuffer.storage[gBuffer.start] = record;
    gBuffer.first = index;
  } else {
    throw NotationFileBufferError();
  }
}

void NotationFileBuffer::FlushNotations() {
  if (gBuffer.file == nullptr) return;
  ConstData const run(gBuffer.storage[gBuffer.start].data(), std::size_t{gBuffer.Count()} * kNotationBufferSize);
  // Emptied only once written: the notations whose records these are count as saved, so a
  // write that fails keeps the run for the next flush. Until then buffering stays on (it is
  // switched off only by a flush that succeeds), so every later record of these indices comes
  // after the run, and the run leaves with its file's records when they are discarded.
  gBuffer.file->WriteRecords(gBuffer.first, run);
  gBuffer.Clear();
}

NotationBuffer* NotationFileBuffer::Record(NotationFile const& file, std::uint32_t index) {
  if (gBuffer.file != &file || index < gBuffer.first || index > gBuffer.last) return nullptr;
  return &gBuffer.storage[gBuffer.start + (index - gBuffer.first)];
}

bool NotationFileBuffer::Holds(NotationFile const& file, std::uint32_t index, NotationBuffer& record) {
  NotationBuffer const* const held = Record(file, index);
  if (held == nullptr) return false;
  record = *held;
  return true;
}

void NotationFileBuffer::AddReference() { ++gBuffer.references; }

void NotationFileBuffer::ReleaseNotationBuffer(NotationBuffer const* record) {
  if (gBuffer.file == nullptr || record < &gBuffer.storage[gBuffer.start] ||
      record >= &gBuffer.storage[gBuffer.start] + gBuffer.Count())
    throw InvalidNotationBufferRelease();
  if (gBuffer.references == 0) throw InvalidNotationBufferRelease();
  --gBuffer.references;
}

void NotationFileBuffer::Forget(NotationFile const& file) noexcept {
  if (gBuffer.file == &file) gBuffer.Clear();
}

void NotationFileBuffer::FlushFile(NotationFile const& file) {
  if (gBuffer.file == &file) FlushNotations();
}

NotationFile const* NotationFileBuffer::HeldFile() { return gBuffer.file; }
std::uint32_t NotationFileBuffer::FirstIndex() { return gBuffer.first; }
std::uint32_t NotationFileBuffer::LastIndex() { return gBuffer.last; }
std::uint32_t NotationFileBuffer::OutstandingReferences() { return gBuffer.references; }
