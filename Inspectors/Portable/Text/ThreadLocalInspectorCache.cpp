#include "Inspectors/Portable/Text/ThreadLocalInspectorCache.h"

namespace {

// Every cache's value for this thread; the deleters run when the thread ends.
std::map<ThreadLocalInspectorCacheBase const*, std::shared_ptr<void>>& ThreadValues() {
  thread_local std::map<ThreadLocalInspectorCacheBase const*, std::shared_ptr<void>> values;
  return values;
}

}  // namespace

ThreadLocalInspectorCacheBase::ThreadLocalInspectorCacheBase() {
  Register_Cache(&m_block, sizeof m_block, &OnClearCache, this);
}

ThreadLocalInspectorCacheBase::~ThreadLocalInspectorCacheBase() {
  // Values left in threads' maps go with those threads; at exit the main thread's map may
  // already be gone, so it is not touched here.
  Unregister_Cache(&m_block);
}

void ThreadLocalInspectorCacheBase::OnClearCache(Instant const&, void* cache) {
  static_cast<ThreadLocalInspectorCacheBase*>(cache)->ClearCache();
}

void ThreadLocalInspectorCacheBase::ClearCache() { ThreadValues().erase(this); }

std::shared_ptr<void> const* ThreadLocalInspectorCacheBase::Find() const {
  auto const& values = ThreadValues();
  auto const found = values.find(this);
  return found == values.end() ? nullptr : &found->second;
}

void ThreadLocalInspectorCacheBase::Store(std::shared_ptr<void> value) {
  ThreadValues()[this] = std::move(value);
}
