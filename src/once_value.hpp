// A process-wide value filled once: the first value given is kept for the
// life of the process and later attempts leave it unchanged.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace tovra {

template <class T>
class OnceValue {
 public:
  // True when this call filled the value.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace tovra
