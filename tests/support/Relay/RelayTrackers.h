#pragma once
// The stand-in relay's peer trackers: POST "/file-request-tracker" and "/site-request-tracker"
// with an "application/octet-stream" body. The relay keeps every posted record and answers the
// record a test scripted for that tracker, or 404 while none is scripted.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test_relay {

struct TrackerPost {
  // "/file-request-tracker" or "/site-request-tracker".
  std::string path;
  std::string contentType;
  std::string body;
};

struct TrackerAnswer {
  int status = 200;
  std::string body;
};

class PeerTrackers {
 public:
  // The body the tracker answers from now on.
  void Script(std::string const& path, std::string body);
  void ClearScripts();
  std::vector<TrackerPost> Posts() const;

  // The answer to a request for a tracker; nothing for any other request.
  std::optional<TrackerAnswer> Answer(std::string const& method, std::string const& target,
                                      std::string const& contentType, std::string const& body);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_scripts;
  std::vector<TrackerPost> m_posts;
};

}  // namespace test_relay
