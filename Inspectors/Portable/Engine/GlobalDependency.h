#pragma once
// Global dependencies: pieces of machine-wide state (the date, the time zone, the computer's
// name...) on which an inspector's result may depend. A dependency's number is its index in
// the list of all registered names sorted by byte order, so numbers depend only on the set of
// names and are the same in every run of a program: stored fingerprint masks rely on that.

#include <cstddef>
#include <cstdint>
#include <new>

#include "Core/Bytes.h"

class Fingerprinter;

// Mixes the current state of a dependency into the fingerprinter.
using DependencyFingerprintFunction = void (*)(Fingerprinter& fingerprinter);

class GlobalDependency {
 public:
  GlobalDependency(ConstData name, DependencyFingerprintFunction function)
      : m_name(name), m_function(function) {}
  GlobalDependency(GlobalDependency const&) = delete;
  GlobalDependency& operator=(GlobalDependency const&) = delete;

  // The caller's name bytes, without the terminating zero.
  ConstData Name() const { return m_name; }
  // Meaningful after FixDependencyNumbers; Fingerprinter::AccumulateGlobalDependency fixes them.
  std::uint32_t Number() const { return m_number; }
  void Fingerprint(Fingerprinter& fingerprinter) const { m_function(fingerprinter); }

 private:
  friend class GlobalDependencyList;
  ConstData m_name;
  std::uint32_t m_number = 0;
  DependencyFingerprintFunction m_function;
};

// Storage that the registering file owns (normally a static object); the record is built at
// its start and stays there, untouched by the owner, until it is unregistered.
class GlobalDependencyRegistrationBlock {
 public:
  static constexpr std::size_t kDeclaredSize = 256;

  GlobalDependency const& Dependency() const {
    return *std::launder(reinterpret_cast<GlobalDependency const*>(m_storage));
  }

 private:
  friend void Register_Global_Dependency(GlobalDependencyRegistrationBlock*, std::size_t, char const*,
                                         DependencyFingerprintFunction);

  alignas(std::max_align_t) unsigned char m_storage[kDeclaredSize];
};

// Throws GlobalDependencyRegistrationBlockTooSmall, registering nothing, when the block is null
// or the size smaller than the record. The name is kept by pointer and must be unique.
void Register_Global_Dependency(GlobalDependencyRegistrationBlock* block, std::size_t blockSize,
                                char const* name, DependencyFingerprintFunction function);
void Unregister_Global_Dependency(GlobalDependencyRegistrationBlock* block);

// Sorts and numbers the registered dependencies when a registration changed them. Done under
// the list's lock, since the first evaluations of several threads may ask at once.
void FixDependencyNumbers();
// The number of registered dependencies, and the one with number n (null when none has it);
// both fix the numbers first.
std::uint32_t GlobalDependencyCount();
GlobalDependency const* FindGlobalDependency(std::uint32_t number);
