// A value or an Error; our own, since std::expected needs C++23 and Debian 12's libraries.
#pragma once

#include "error.h"

#include <cassert>
#include <utility>
#include <variant>

namespace velmo {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) { assert(std::get<1>(v_)); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The empty Error when a value is held.
    const Error& error() const {
        static const Error none;
        return ok() ? none : std::get<1>(v_);
    }

private:
    std::variant<T, Error> v_;
};

} // namespace velmo
