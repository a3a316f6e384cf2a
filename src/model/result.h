// Result<T, E>: the value-or-error return type used across every quarvel library.
// Errors are values; nothing throws across a library boundary.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace quarvel {

// Wraps an error so that Result<T, E> can be built from it even when T and E are the same type.
template <typename E>
struct Err {
  E error;
};

template <typename E>
Err<std::decay_t<E>> make_err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G>&& e) : v_(std::in_place_index<1>, std::move(e.error)) {}
  template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, const G&>>>
  Result(const Err<G>& e) : v_(std::in_place_index<1>, e.error) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// For operations that produce nothing but can fail.
struct Unit {
  bool operator==(const Unit&) const = default;
};

}  // namespace quarvel
