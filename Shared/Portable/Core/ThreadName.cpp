#include "Core/ThreadName.h"

#include <pthread.h>

#include <sstream>
#include <string>

#include "Core/StringFamily/LocalCodePage.h"
#include "Core/ThreadLocal.h"

namespace {

ThreadLocalPtr<AutoUString<UTF8>, DisposeByDeleting>& g_threadName() {
  static ThreadLocalPtr<AutoUString<UTF8>, DisposeByDeleting> name;
  return name;
}

std::string IdentityText() {
  std::ostringstream text;
  text << reinterpret_cast<void const*>(::pthread_self());
  return text.str();
}

void StoreName(std::string const& local) {
  auto const* const begin = local.data();
  g_threadName().reset(
      new AutoUString<UTF8>(UTF8FromLocal(UStringRef<Local8Bit>(begin, begin + local.size()))));
}

}  // namespace

void SetThreadName(char const* name) {
  StoreName(std::string(name != nullptr ? name : "") + " (" + IdentityText() + ")");
}

UStringRef<UTF8> GetThreadName() {
  AutoUString<UTF8>* const name = g_threadName().get();
  if (name == nullptr || name->Ref().SizeInUnits() == 0) StoreName(IdentityText());
  return g_threadName()->Ref();
}
