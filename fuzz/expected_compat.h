#pragma once
// clang 14 cannot use the std::expected of GCC 12's library (it needs newer
// concepts support), so the fuzz build force-includes this small stand-in with
// the part of the interface the reader uses. Other builds never see it.
#include <version>

#if !defined(__cpp_lib_expected)
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
public:
    constexpr explicit unexpected(E error) : error_(std::move(error)) {}
    constexpr const E& error() const& { return error_; }
    constexpr E& error() & { return error_; }
    constexpr E&& error() && { return std::move(error_); }

private:
    E error_;
};
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;

    expected() : data_(std::in_place_index<0>) {}
    template <class U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, expected>)
    expected(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    expected(const unexpected<G>& error) : data_(std::in_place_index<1>, error.error()) {}
    template <class G>
    expected(unexpected<G>&& error) : data_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return data_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() & { return std::get<0>(data_); }
    const T& operator*() const& { return std::get<0>(data_); }
    T&& operator*() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &std::get<0>(data_); }
    const T* operator->() const { return &std::get<0>(data_); }
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    E& error() & { return std::get<1>(data_); }
    const E& error() const& { return std::get<1>(data_); }
    E&& error() && { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, E> data_;
};

template <class E>
class expected<void, E> {
public:
    expected() = default;
    template <class G>
    expected(const unexpected<G>& error) : error_(error.error()) {}
    template <class G>
    expected(unexpected<G>&& error) : error_(std::move(error).error()) {}
    bool has_value() const { return !error_; }
    explicit operator bool() const { return has_value(); }
    void value() const {}
    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace std
#endif
