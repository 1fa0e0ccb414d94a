#pragma once
// A value or the cause why there is none, in the manner of a StatusOr: the one way a routine above dos/ says that
// it failed and why. Small on purpose: a caller asks ok(), then takes value() or cause(); taking the wrong one is a
// programming fault and stops the program.
#include <cstdlib>
#include <utility>
#include <variant>

namespace brim {

template <class T, class Cause>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(Cause cause) : held_(std::in_place_index<1>, std::move(cause)) {}

  bool ok() const { return held_.index() == 0; }
  bool has_value() const { return ok(); }
  explicit operator bool() const { return ok(); }
  // The value, or fallback where there is none (the cause is then passed over on purpose).
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Equal when both hold equal values or equal causes; a result and a value are equal when it holds that value.
  friend bool operator==(const Result& a, const Result& b) { return a.held_ == b.held_; }
  friend bool operator==(const Result& a, const T& b) { return a.ok() && a.value() == b; }

  const T& value() const& { return *Checked<0>(); }
  T& value() & { return *Checked<0>(); }
  T&& value() && { return std::move(*Checked<0>()); }
  const Cause& cause() const { return *Checked<1>(); }

  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

 private:
  template <std::size_t index>
  auto* Checked() const {
    auto* held = std::get_if<index>(&held_);
    if (held == nullptr) std::abort();
    return held;
  }
  template <std::size_t index>
  auto* Checked() {
    auto* held = std::get_if<index>(&held_);
    if (held == nullptr) std::abort();
    return held;
  }

  std::variant<T, Cause> held_;
};

}  // namespace brim
