// The built-in settings of Zarvo2. There is no configuration file, variable or
// option at run time: hosts can only be changed at configure time (CMake cache
// variables ZARVO_*_HOST), everything else is fixed here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "settings_hosts.h"

namespace settings {

inline constexpr const char* kAppVersion = "0.0.0.2";

// Window
inline constexpr const char* kWindowTitle = "Zarvo by Tolvane";
inline constexpr int kWindowWidth = 1300;
inline constexpr int kWindowHeight = 920;
// How the desktop knows the window: the application id names the desktop entry,
// the icon and the metadata (packaging/); the program name gives the X11 window
// class ("zarvo2", "Zarvo2") that the desktop entry's StartupWMClass matches.
inline constexpr const char* kApplicationId = "com.tolvane.Zarvo2";
inline constexpr const char* kProgramName = "zarvo2";
// Set to "1" in the environment, the window composites with the GPU (off by
// default; see shell::Options::hardware_acceleration).
inline constexpr const char* kHardwareAccelerationEnv = "ZARVO2_HARDWARE_ACCELERATION";

// Folders: <per-user config folder>/Zarvo2/work
inline constexpr const char* kDataFolderName = "Zarvo2";
inline constexpr const char* kWorkFolderName = "work";
// The user's own words for the offline speller, one a line, in the data folder
// (beside the work folder, where no uploaded name can reach it).
inline constexpr const char* kUserWordsFileName = "user_words.txt";

// Local service
inline constexpr const char* kListenHost = "127.0.0.1";
inline constexpr int64_t kFallbackPort = 49494;
inline constexpr std::chrono::seconds kShutdownDeadline{5};
// Request bodies: whole caption files for upload and save, small forms elsewhere.
// A longer body is refused (413) before it is read.
inline constexpr std::size_t kLargeBodyLimit = std::size_t{512} << 20;  // 512 MiB
inline constexpr std::size_t kSmallBodyLimit = std::size_t{64} << 10;   // 64 KiB
// A client has this long to send a request's head; inside a body or a reply the
// transfer may pause this long, so a long upload that keeps moving is never cut.
inline constexpr std::chrono::seconds kRequestHeadTimeout{10};
// The page's request heads are a few hundred bytes; a longer one is refused.
inline constexpr std::size_t kMaxRequestHeadBytes = std::size_t{64} << 10;  // 64 KiB
inline constexpr std::chrono::seconds kTransferIdleTimeout{60};
// How long a connection may wait for its next request.
inline constexpr std::chrono::seconds kKeepAliveTimeout{1};

// Page scheme served by the desktop shell; the page's origin is "<scheme>://<host>".
inline constexpr const char* kPageScheme = "zarvo";
inline constexpr const char* kPageHost = "app";
inline constexpr const char* kPageOrigin = "zarvo://app";

// Speller service (hosts are configure-time settings)
inline constexpr const char* kSpellerScheme = ZARVO_SPELLER_SCHEME;
inline constexpr const char* kSearchHost = ZARVO_SEARCH_HOST;
inline constexpr const char* kMobileSearchHost = ZARVO_MOBILE_SEARCH_HOST;
inline constexpr const char* kPortalHomeHost = ZARVO_PORTAL_HOME_HOST;
// A speller that hangs must not hang the job for ever.
inline constexpr long kSpellerConnectTimeoutSeconds = 10;
inline constexpr long kSpellerRequestTimeoutSeconds = 30;

// Maker's home page (https on every orderly end, http from the page's button)
inline constexpr const char* kHomepageHost = ZARVO_HOMEPAGE_HOST;

// Caption batching and job pacing
inline constexpr std::size_t kBatchLimitBytes = 300;
inline constexpr int64_t kPauseMinTenths = 5;   // 500 ms
inline constexpr int64_t kPauseMaxTenths = 10;  // 1000 ms

// Line passes of the XML readers and the SubRip reader stop at a longer line.
inline constexpr std::size_t kMaxLineBytes = 65536;

}  // namespace settings
