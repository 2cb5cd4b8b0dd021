#pragma once
// Errors travel as values: the error side of every Result is the one
// human-readable text that reaches the user unchanged.
#include <expected>
#include <string>
#include <utility>

namespace vantro {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace vantro

// Evaluates a Result-returning expression; on failure returns its error from
// the enclosing function, otherwise yields the value (GNU statement expression).
#define VANTRO_TRY(expr)                                                   \
    __extension__({                                                                     \
        auto&& vantro_try_result_ = (expr);                                \
        if (!vantro_try_result_) return ::vantro::fail(std::move(vantro_try_result_).error()); \
        std::move(vantro_try_result_).value();                             \
    })

// For Result<void> expressions.
#define VANTRO_CHECK(expr)                                                 \
    do {                                                                   \
        auto&& vantro_check_result_ = (expr);                              \
        if (!vantro_check_result_) return ::vantro::fail(std::move(vantro_check_result_).error()); \
    } while (0)
