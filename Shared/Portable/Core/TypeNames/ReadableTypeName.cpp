#include "Core/TypeNames/ReadableTypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace {

struct FreeDemangled {
  void operator()(char* text) const noexcept { std::free(text); }
};

using DemangledText = std::unique_ptr<char, FreeDemangled>;

struct NameCache {
  std::mutex lock;
  std::unordered_map<std::type_index, DemangledText> names;
};

// Never destroyed: an exception may still be asked for its text while the process's statics are
// being torn down, and the texts handed out must stay valid until the very end.
NameCache& Cache() {
  static NameCache* const cache = new NameCache;
  return *cache;
}

}  // namespace

char const* ReadableTypeName(std::type_info const& type) noexcept {
  char const* const mangled = type.name();
  if (mangled == nullptr) return "";
  try {
    NameCache& cache = Cache();
    std::lock_guard<std::mutex> const guard(cache.lock);
    auto found = cache.names.find(std::type_index(type));
    if (found == cache.names.end()) {
      int status = 0;
      DemangledText demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status));
      // Only a shortage of memory is worth another try; a name the demangler refuses is
      // remembered as such (an empty entry) and spelled as the compiler does.
      if (status == -1) return mangled;
      found = cache.names.emplace(std::type_index(type), status == 0 ? std::move(demangled) : nullptr).first;
    }
    return found->second ? found->second.get() : mangled;
  } catch (...) {
    return mangled;
  }
}
