// Development authentication mode: decided once at start from COLLAB_AUTH_MODE.
#pragma once

namespace vorn::auth {

inline constexpr const char* kAuthModeVariable = "COLLAB_AUTH_MODE";

// True when the variable holds exactly "dev".
bool dev_mode_requested();
// Stores the mode; a second call is a programming error and stops the process.
void init_dev_mode(bool dev);
bool dev_mode();

}  // namespace vorn::auth
