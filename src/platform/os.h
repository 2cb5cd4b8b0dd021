#pragma once
// The operating systems Vantro knows, and the one this build targets. Per-OS
// data tables take an Os so that every row can be tested on any system.
namespace vantro::platform {

enum class Os { MacOs, Linux };

#ifdef __APPLE__
inline constexpr Os kCurrentOs = Os::MacOs;
#else
inline constexpr Os kCurrentOs = Os::Linux;
#endif

}  // namespace vantro::platform
