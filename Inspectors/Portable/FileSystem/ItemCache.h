#pragma once
// The lookup caches of the file-system inspectors: 8 slots searched from the first, the oldest
// overwritten once all are filled, and emptied when the engine clears its inspector caches.
// Keys compare byte for byte: file systems here tell "A" from "a", so a folder named in other
// letter cases is another folder.

#include <string>

#include "Core/Bytes.h"
#include "Files/FileInfo.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"

class ItemCache {
 public:
  static constexpr unsigned kSlots = 8;

  // The item stored for the folder path (empty for lookups from the world) and name.
  FileItem const* Find(ConstData folder, ConstData name) const {
    for (unsigned i = 0; i < m_filled; ++i) {
      Slot const& slot = m_slots[i];
      if (ConstData(std::string_view(slot.folder)) == folder && ConstData(std::string_view(slot.name)) == name)
        return &slot.item;
    }
    return nullptr;
  }

  void Store(ConstData folder, ConstData name, FileItem const& item) {
    Slot& slot = m_slots[m_next];
    slot.folder.assign(folder.AsStringView());
    slot.name.assign(name.AsStringView());
    slot.item = item;
    m_next = (m_next + 1) % kSlots;
    if (m_filled < kSlots) ++m_filled;
  }

  // The slots keep their contents; later lookups overwrite them.
  void Clear() {
    m_filled = 0;
    m_next = 0;
  }

  unsigned Filled() const { return m_filled; }
  unsigned Next() const { return m_next; }

 private:
  struct Slot {
    std::string folder;
    std::string name;
    FileItem item;
  };
  Slot m_slots[kSlots];
  unsigned m_filled = 0;
  unsigned m_next = 0;
};

// Runs a clear function whenever the engine clears its inspector caches, for as long as it lives.
class ItemCacheClearing {
 public:
  explicit ItemCacheClearing(void (*clear)()) : m_clear(clear) {
    Register_Cache(&m_block, sizeof m_block, &Run, this);
  }
  ItemCacheClearing(ItemCacheClearing const&) = delete;
  ItemCacheClearing& operator=(ItemCacheClearing const&) = delete;
  ~ItemCacheClearing() { Unregister_Cache(&m_block); }

 private:
  static void Run(Instant const&, void* data) { static_cast<ItemCacheClearing*>(data)->m_clear(); }

  void (*m_clear)();
  CacheRegistrationBlock m_block;
};
