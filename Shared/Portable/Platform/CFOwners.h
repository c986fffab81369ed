#pragma once
// Sole owners of property-list references. Each owner holds one reference (or null) and
// releases it when destroyed. Owners are handed over like AutoPtr: copying or assigning from
// an owner takes its reference and leaves it null; nothing retains behind the caller's back.
// `Duplicate` of a reference retains it and gives a second owner.

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "Core/AutoPtr.h"
#include "Platform/CFObjects.h"

namespace zln_detail {

template <typename R, typename Owner>
class CFOwner {
 public:
  using Ref = R;

  CFOwner(CFOwner const&) = delete;
  CFOwner& operator=(CFOwner const&) = delete;

  R get() const noexcept { return m_ref; }
  // Owners stand where a reference is asked for; the callee does not take the reference.
  operator R() const noexcept { return m_ref; }  // NOLINT
  R operator->() const noexcept { return m_ref; }

  // Gives the reference up without releasing it.
  R release() noexcept { return std::exchange(m_ref, nullptr); }
  // Takes over one reference and releases the one held before.
  void reset(R ref = nullptr) noexcept { Owner::Dispose(std::exchange(m_ref, ref)); }

 protected:
  CFOwner() noexcept = default;
  explicit CFOwner(R ref) noexcept : m_ref(ref) {}
  ~CFOwner() { Owner::Dispose(m_ref); }

  template <typename O>
  void Take(O& other) noexcept {
    if (static_cast<void const*>(&other) == static_cast<void const*>(this)) return;
    reset(other.release());
  }

 private:
  R m_ref = nullptr;
};

}  // namespace zln_detail

// One owner class per reference type, so that each names its own release function.
#define ZLN_CF_OWNER(Owner, R, DisposeName)                                                        \
  class Owner : public zln_detail::CFOwner<R, Owner> {                                             \
    using Base = zln_detail::CFOwner<R, Owner>;                                                    \
                                                                                                   \
   public:                                                                                         \
    Owner() noexcept = default;                                                                    \
    Owner(std::nullptr_t) noexcept {}                                                              \
    explicit Owner(R ref) noexcept : Base(ref) {}                                                  \
    Owner(Owner& other) noexcept : Base(other.release()) {}                                        \
    Owner(Owner&& other) noexcept : Base(other.release()) {}                                       \
    template <typename R2, typename O2, typename = std::enable_if_t<std::is_convertible_v<R2, R>>> \
    Owner(zln_detail::CFOwner<R2, O2>& other) noexcept : Base(other.release()) {}                  \
    template <typename R2, typename O2, typename = std::enable_if_t<std::is_convertible_v<R2, R>>> \
    Owner(zln_detail::CFOwner<R2, O2>&& other) noexcept : Base(other.release()) {}                 \
    Owner& operator=(Owner& other) noexcept {                                                      \
      this->Take(other);                                                                           \
      return *this;                                                                                \
    }                                                                                              \
    Owner& operator=(Owner&& other) noexcept {                                                     \
      this->Take(other);                                                                           \
      return *this;                                                                                \
    }                                                                                              \
    static void DisposeName(R ref) noexcept { CFRelease(ref); }                                    \
    static void Dispose(R ref) noexcept { DisposeName(ref); }                                      \
  };                                                                                               \
  inline Owner Duplicate(R ref) noexcept {                                                         \
    CFRetain(ref);                                                                                 \
    return Owner(ref);                                                                             \
  }

ZLN_CF_OWNER(AutoCFArray, CFArrayRef, DisposeCFArrayRef)
ZLN_CF_OWNER(AutoCFBoolean, CFBooleanRef, DisposeCFBooleanRef)
ZLN_CF_OWNER(AutoCFBundle, CFBundleRef, DisposeCFBundleRef)
ZLN_CF_OWNER(AutoCFData, CFDataRef, DisposeCFDataRef)
ZLN_CF_OWNER(AutoCFDate, CFDateRef, DisposeCFDateRef)
ZLN_CF_OWNER(AutoCFDictionary, CFDictionaryRef, DisposeCFDictionaryRef)
ZLN_CF_OWNER(AutoCFNumber, CFNumberRef, DisposeCFNumberRef)
ZLN_CF_OWNER(AutoCFPropertyList, CFTypeRef, DisposeCFPropertyListRef)
ZLN_CF_OWNER(AutoCFString, CFStringRef, DisposeCFStringRef)
ZLN_CF_OWNER(AutoCFURL, CFURLRef, DisposeCFURLRef)
ZLN_CF_OWNER(AutoCFError, CFErrorRef, DisposeCFErrorRef)
ZLN_CF_OWNER(AutoODSession, ODSessionRef, DisposeODSessionRef)
ZLN_CF_OWNER(AutoODNode, ODNodeRef, DisposeODNodeRef)
ZLN_CF_OWNER(AutoODQuery, ODQueryRef, DisposeODQueryRef)
ZLN_CF_OWNER(AutoODRecord, ODRecordRef, DisposeODRecordRef)

#undef ZLN_CF_OWNER

namespace zln_detail {

// A slot of a reference array: assigning an owner moves its reference in and releases the
// slot's previous one.
class CFSlotProxy {
 public:
  explicit CFSlotProxy(CFTypeRef& slot) noexcept : m_slot(slot) {}
  CFSlotProxy& operator=(AutoCFPropertyList& value) noexcept {
    CFRelease(std::exchange(m_slot, value.release()));
    return *this;
  }
  CFSlotProxy& operator=(AutoCFPropertyList&& value) noexcept { return *this = value; }
  operator CFTypeRef() const noexcept { return m_slot; }  // NOLINT

 private:
  CFTypeRef& m_slot;
};

}  // namespace zln_detail

// An owned heap array of references; every non-null slot is released with the array.
class AutoCFPropertyArray {
 public:
  using element_proxy = zln_detail::CFSlotProxy;

  AutoCFPropertyArray() noexcept = default;
  // Takes the slots over; they must hold references or null.
  explicit AutoCFPropertyArray(SizedAutoArray<CFTypeRef> slots) noexcept : m_slots(slots) {}
  AutoCFPropertyArray(AutoCFPropertyArray& other) noexcept : m_slots(other.m_slots) {}
  AutoCFPropertyArray(AutoCFPropertyArray&& other) noexcept : m_slots(other.m_slots) {}
  AutoCFPropertyArray& operator=(AutoCFPropertyArray& other) noexcept {
    AutoCFPropertyArray taken(other);
    std::swap(m_slots, taken.m_slots);
    return *this;
  }
  AutoCFPropertyArray& operator=(AutoCFPropertyArray&& other) noexcept { return *this = other; }
  ~AutoCFPropertyArray() {
    for (CFTypeRef ref : m_slots) CFRelease(ref);
  }

  element_proxy operator[](std::size_t index) noexcept { return element_proxy(m_slots[index]); }
  CFTypeRef const* begin() const noexcept { return m_slots.begin(); }
  CFTypeRef const* end() const noexcept { return m_slots.end(); }
  std::size_t size() const noexcept { return m_slots.size(); }

 private:
  SizedAutoArray<CFTypeRef> m_slots;
};

// The same with its N slots inside the object.
template <std::size_t N>
class CFPropertyArray {
 public:
  using element_proxy = zln_detail::CFSlotProxy;

  CFPropertyArray() noexcept { m_slots.fill(nullptr); }
  CFPropertyArray(CFPropertyArray const&) = delete;
  CFPropertyArray& operator=(CFPropertyArray const&) = delete;
  ~CFPropertyArray() {
    for (CFTypeRef ref : m_slots) CFRelease(ref);
  }

  element_proxy operator[](std::size_t index) noexcept { return element_proxy(m_slots[index]); }
  CFTypeRef const* begin() const noexcept { return m_slots.data(); }
  CFTypeRef const* end() const noexcept { return m_slots.data() + N; }
  static constexpr std::size_t size() noexcept { return N; }

 private:
  std::array<CFTypeRef, N> m_slots;
};
