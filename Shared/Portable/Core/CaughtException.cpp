#include "Core/CaughtException.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Core/MutexGuarded.h"

namespace {

using CopierList = MutexGuarded<std::vector<ExceptionCopier>>;

// Seeded with the copier of standard exceptions, so that they keep their message even before
// the first registration.
CopierList& ExceptionCopiers() {
  static CopierList copiers(std::vector<ExceptionCopier>{&CopyCurrentException<std::exception>});
  return copiers;
}

// So that the list exists before any thread runs.
[[maybe_unused]] CopierList& g_copiersAtStartUp = ExceptionCopiers();

}  // namespace

CopiedUnknownException::CopiedUnknownException()
    : ExceptionPL("An exception of a type that cannot be copied was caught") {}

void RegisterExceptionCopierFunction(ExceptionCopier copier) {
  CopierList::Accessor copiers = ExceptionCopiers().Acquire();
  if (std::find(copiers->begin(), copiers->end(), copier) == copiers->end()) copiers->push_back(copier);
}

AutoPtr<CaughtException> CopyCurrentException() {
  // A copier rethrows the exception being handled when it is not of its type; anything else
  // escaping a copier is a failure of the copy itself and goes to the caller.
  std::exception_ptr const handled = std::current_exception();
  CopierList::Accessor copiers = ExceptionCopiers().Acquire();
  for (std::size_t i = copiers->size(); i > 0; --i) {
    try {
      return (*copiers)[i - 1]();
    } catch (...) {
      if (std::current_exception() != handled) throw;
    }
  }
  return AutoPtr<CaughtException>(new CaughtExceptionOfType<CopiedUnknownException>(CopiedUnknownException()));
}

void ConsumeAndThrowACopy(AutoPtr<CaughtException> copy) {
  if (copy) copy->ThrowACopy();
}
