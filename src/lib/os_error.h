#pragma once
// "{description} (os error {number})": the one form in which operating-system
// errors appear in messages.
#include <string>
#include <system_error>

namespace vantro {

std::string os_error_text(int error_number);
inline std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace vantro
