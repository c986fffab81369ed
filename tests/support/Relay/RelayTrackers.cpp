#include "tests/support/Relay/RelayTrackers.h"

namespace test_relay {

void PeerTrackers::Script(std::string const& path, std::string body) {
  std::lock_guard const lock(m_mutex);
  m_scripts[path] = std::move(body);
}

void PeerTrackers::ClearScripts() {
  std::lock_guard const lock(m_mutex);
  m_scripts.clear();
}

std::vector<TrackerPost> PeerTrackers::Posts() const {
  std::lock_guard const lock(m_mutex);
  return m_posts;
}

std::optional<TrackerAnswer> PeerTrackers::Answer(std::string const& method, std::string const& target,
                                                  std::string const& contentType, std::string const& body) {
  std::string const path = target.substr(0, target.find('?'));
  if (path != "/file-request-tracker" && path != "/site-request-tracker") return std::nullopt;
  if (method != "POST") return TrackerAnswer{405, ""};
  std::lock_guard const lock(m_mutex);
  m_posts.push_back(TrackerPost{path, contentType, body});
  auto const script = m_scripts.find(path);
  if (script == m_scripts.end()) return TrackerAnswer{404, ""};
  return TrackerAnswer{200, script->second};
}

}  // namespace test_relay
