#pragma once
// The functions the service loop calls once per pass, after gathering, in the order they were
// added: caches that must not be filled during relevance evaluation refresh there.

#include <vector>

class MainLoopCacheRefresh {
 public:
  using Function = void (*)();

  MainLoopCacheRefresh() = delete;

  static void AddFunction(Function function);
  static std::vector<Function> const& Functions();
  // One pass: every function in order.
  static void RefreshAll();
};
