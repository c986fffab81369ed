#pragma once
// How much a download without a declared size may take: a run-time download ("download now")
// and a list entry without a size are bounded by "_ZLNClient_Download_UnsizedLimitMB".

#include <cstdint>

// The setting's default, 1024 MB.
inline constexpr std::uint64_t kDefaultUnsizedDownloadLimit = std::uint64_t(1024) << 20;

// The setting in bytes; its default where no settings are installed. Main thread only, as the
// option table is.
std::uint64_t UnsizedDownloadLimit();
