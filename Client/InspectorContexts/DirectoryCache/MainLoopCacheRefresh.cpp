#include "Client/InspectorContexts/DirectoryCache/MainLoopCacheRefresh.h"

namespace {

std::vector<MainLoopCacheRefresh::Function>& List() {
  // Filled by static initialisers of other files, so made on first use.
  static std::vector<MainLoopCacheRefresh::Function> list;
  return list;
}

}  // namespace

void MainLoopCacheRefresh::AddFunction(Function function) {
  if (function != nullptr) List().push_back(function);
}

std::vector<MainLoopCacheRefresh::Function> const& MainLoopCacheRefresh::Functions() { return List(); }

void MainLoopCacheRefresh::RefreshAll() {
  for (Function const function : List()) function();
}
