#pragma once
// The one lock of the session list and the directory session, which the UI channel's thread and
// the main thread both use.

#include <mutex>

std::mutex& PlatformServicesLock();
