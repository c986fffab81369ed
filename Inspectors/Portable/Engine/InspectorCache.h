#pragma once
// Inspector caches: inspectors that cache what they read from the machine register a clear
// function, and the engine's cache-clearing call runs them all under the list's lock.

#include <cstddef>
#include <new>

#include "Core/List.h"
#include "Core/Time.h"

// Drops what the cache holds from before the limit (or everything, for caches that keep no
// ages). Runs with the cache list locked: it must not register or clear caches.
using CacheClearFunction = void (*)(Instant const& limit, void* data);

class CacheRegistration;
using CacheRegistrationLink = ListLink<CacheRegistration>;

class CacheRegistration {
 public:
  CacheRegistration(CacheClearFunction clear, void* data) : m_clear(clear), m_data(data), m_link(this) {}
  CacheRegistration(CacheRegistration const&) = delete;
  CacheRegistration& operator=(CacheRegistration const&) = delete;

  void Clear(Instant const& limit) const { m_clear(limit, m_data); }

 private:
  friend class CacheRegistrationList;
  CacheClearFunction m_clear;
  void* m_data;
  CacheRegistrationLink m_link;
};

// Storage that the registering file owns (normally a static object). Unlike the other blocks it
// unregisters itself when destroyed.
class CacheRegistrationBlock {
 public:
  static constexpr std::size_t kDeclaredSize = 128;

  // Constant-initialised as a static, so that it exists before any static initialiser registers it.
  constexpr CacheRegistrationBlock() = default;
  ~CacheRegistrationBlock();
  CacheRegistrationBlock(CacheRegistrationBlock const&) = delete;
  CacheRegistrationBlock& operator=(CacheRegistrationBlock const&) = delete;

 private:
  friend void Register_Cache(CacheRegistrationBlock*, std::size_t, CacheClearFunction, void*);
  friend void Unregister_Cache(CacheRegistrationBlock*);
  CacheRegistration& Record() { return *std::launder(reinterpret_cast<CacheRegistration*>(m_storage)); }

  alignas(std::max_align_t) unsigned char m_storage[kDeclaredSize - sizeof(bool)]{};
  // The record exists only between registration and unregistration.
  bool m_registered = false;
};

// Throws CacheRegistrationBlockTooSmall, registering nothing, when the block is null or the
// size smaller than the record. Registering a registered block registers it anew.
void Register_Cache(CacheRegistrationBlock* block, std::size_t blockSize, CacheClearFunction clear,
                    void* data);
// Nothing for a block that is not registered.
void Unregister_Cache(CacheRegistrationBlock* block);

// Calls every clear function in registration order with the limit 2^63 - 1 when all is true,
// else the current instant. A clear function that throws stops the pass.
void ClearInspectorCaches(bool all);
