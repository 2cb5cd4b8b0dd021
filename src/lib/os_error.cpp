/*
 * Formats an error number as its system-category message followed by the number itself.
 */
#include "lib/os_error.h"

namespace vantro {

std::string os_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace vantro
