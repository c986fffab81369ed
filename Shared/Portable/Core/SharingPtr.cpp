/*
 * Keeps the count of links under a lock in a heap block: a new link starts it at one, a copy adds
 * one, and Release takes one away and frees the block at zero.
 */
#include "Core/SharingPtr.h"

#include "Core/MutexGuarded.h"

SharingLink::SharingLink() : m_block(new MutexGuarded<std::uint64_t>(std::uint64_t(1))) {}

SharingLink::SharingLink(SharingLink const& other) : m_block(other.m_block) { ++*m_block->Acquire(); }

SharingLink& SharingLink::operator=(SharingLink const& other) {
  SharingLink copy(other);
  swap(copy);
  return *this;
}

SharingLink::~SharingLink() { Release(); }

bool SharingLink::Alone() const {
  return *static_cast<MutexGuarded<std::uint64_t> const*>(m_block)->Acquire() == 1;
}

bool SharingLink::Release(void (*dispose)(void const*), void const* object) noexcept {
  if (m_block == nullptr) return false;
  bool last;
  {
    // This guard must be gone before the block it guards is deleted below.
    auto count = m_block->Acquire();
    last = --*count == 0;
  }
  if (last) {
    if (dispose != nullptr) dispose(object);
    // Nobody else can reach the block any more: its count was the only way in.
    delete m_block;
  }
  m_block = nullptr;
  return last;
}
