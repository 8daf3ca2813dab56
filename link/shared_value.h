// A value one thread replaces whole and another reads whole (the GUI thread and the link
// thread): a reader never sees half of an old value and half of a new one.
#pragma once

#include <mutex>

template <typename T>
class SharedValue {
  public:
    SharedValue() = default;
    explicit SharedValue(T initial) : value_(std::move(initial)) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};
