// An integer shared between the GUI thread and the link thread that tells the link thread
// when it changes, so that the engine re-arms its deadline at once instead of polling.
#pragma once

#include <atomic>
#include <functional>

class NotifyingFlag {
  public:
    explicit NotifyingFlag(int initial = 0) : value_(initial) {}
    NotifyingFlag(const NotifyingFlag&) = delete;
    NotifyingFlag& operator=(const NotifyingFlag&) = delete;

    NotifyingFlag& operator=(int v) {
        store(v);
        return *this;
    }
    operator int() const { return value_.load(); }
    int load() const { return value_.load(); }
    void store(int v) {
        value_.store(v);
        if (on_change_)
            on_change_();
    }
    // Set once during start-up, before the link thread runs.
    void set_on_change(std::function<void()> f) { on_change_ = std::move(f); }

  private:
    std::atomic<int> value_;
    std::function<void()> on_change_;
};
