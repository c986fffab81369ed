#include "ClientUI/App/AppTimer.h"

#include <glib.h>

#include <cstdlib>
#include <limits>
#include <map>

#include "Core/CaughtException.h"

namespace {

// What one timeout source carries: the id it was registered under, 0 until it is known. Each
// source owns its own, freed when the source goes.
struct AppTimerDestination {
  std::uint64_t timerID = 0;
};

gboolean AppTimerHandler(gpointer data) {
  std::uint64_t const id = static_cast<AppTimerDestination*>(data)->timerID;
  if (id == 0) return G_SOURCE_CONTINUE;
  AppTimerFire(id);
  // A source whose timer went away in the meantime ends itself.
  return AppTimer::GetAppTimer(id) != nullptr ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void FreeAppTimerDestination(gpointer data) { delete static_cast<AppTimerDestination*>(data); }

// The timers by source id; at process exit every source still registered is removed.
struct AppTimerMap {
  ~AppTimerMap() {
    for (auto const& [id, timer] : timers) g_source_remove(guint(id));
  }
  std::map<std::uint64_t, AppTimer*> timers;
};

AppTimerMap& TheTimerMap() {
  static AppTimerMap map;
  return map;
}

AutoPtr<CaughtException>& PendingTimerError() {
  static AutoPtr<CaughtException> pending;
  return pending;
}

}  // namespace

namespace MacintoshPlatform {

std::uint64_t AppTimer::Start(TimeInterval interval) {
  std::int64_t milliseconds = interval.Microseconds() / 1000;
  if (milliseconds < 0) milliseconds = 0;
  if (milliseconds > std::numeric_limits<guint>::max()) milliseconds = std::numeric_limits<guint>::max();
  GSource* const source = g_timeout_source_new(guint(milliseconds));
  auto* const destination = new AppTimerDestination;
  g_source_set_callback(source, &AppTimerHandler, destination, &FreeAppTimerDestination);
  guint const id = g_source_attach(source, nullptr);
  g_source_unref(source);
  destination->timerID = id;
  return id;
}

void AppTimer::Stop(std::uint64_t id) {
  if (id == 0) return;
  if (GSource* const source = g_main_context_find_source_by_id(nullptr, guint(id))) g_source_destroy(source);
}

}  // namespace MacintoshPlatform

AppTimer::~AppTimer() {
  if (m_timerID == 0) return;
  try {
    Stop();
  } catch (...) {
    std::abort();
  }
}

void AppTimer::Start(TimeInterval interval) {
  if (m_timerID != 0) Stop();
  m_timerID = m_platform.Start(interval);
  if (m_timerID == 0) return;
  TheTimerMap().timers.emplace(m_timerID, this);
}

void AppTimer::Stop() {
  m_platform.Stop(m_timerID);
  TheTimerMap().timers.erase(m_timerID);
  m_timerID = 0;
}

void AppTimer::ChangeInterval(TimeInterval interval) {
  Stop();
  Start(interval);
}

void AppTimer::Fire() {
  try {
    (*this)();
  } catch (...) {
    PendingTimerError() = CopyCurrentException();
  }
}

AppTimer* AppTimer::GetAppTimer(std::uint64_t id) {
  auto const& timers = TheTimerMap().timers;
  auto const found = timers.find(id);
  return found == timers.end() ? nullptr : found->second;
}

void AppTimer::CheckTimerExceptions() {
  AutoPtr<CaughtException> pending = std::move(PendingTimerError());
  ConsumeAndThrowACopy(std::move(pending));
}

void AppTimerFire(std::uint64_t id) {
  if (AppTimer* const timer = AppTimer::GetAppTimer(id)) timer->Fire();
}
