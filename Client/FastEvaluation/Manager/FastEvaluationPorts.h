#pragma once
// What the query manager asks of the rest of the agent: the configuration start-up supplies
// (administrators, restart and power-save state) and the fetch of a query from the relay.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QueryConfigurationPort {
 public:
  virtual ~QueryConfigurationPort() = default;
  // The names under the settings section "Administrators" whose value is "allow".
  virtual std::vector<std::string> Administrators() = 0;
  virtual bool HasRestartCommand() = 0;
  // The IO manager is in a power-save mode (1 or 2).
  virtual bool PowerSaving() = 0;
};

struct QueryFetchOutcome {
  bool transportSuccess = false;
  bool socketHung = false;
  // The reply's "x-zelnor-itclient-status" value; empty when absent.
  std::string status;
  std::string transportText;
};

// A GET of the query content into a file; the body is cut off past the given size.
class QueryFetchPort {
 public:
  virtual ~QueryFetchPort() = default;
  virtual QueryFetchOutcome Fetch(std::string const& url, std::string const& destination, std::size_t maximumBytes,
                                  std::function<bool()> const& stop) = 0;
};
