#pragma once
#include <functional>
#include <utility>

namespace tovask::ftp::engine {

// One stop for everything a session waits on. Each wait that a stop must end
// registers how, for as long as it waits; the stop runs each of them once.
// Touched on the session's strand only.
class StopSignal {
 public:
  class Hook {
   public:
    Hook(StopSignal& signal, std::function<void()> on_stop)
        : signal_(signal), on_stop_(std::move(on_stop)) {
      if (signal_.requested_) {
        on_stop_();
        return;
      }
      next_ = std::exchange(signal_.hooks_, this);
      if (next_ != nullptr) next_->prev_ = this;
      linked_ = true;
    }
    ~Hook() { unlink(); }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

   private:
    friend class StopSignal;
    void unlink() {
      if (!linked_) return;
      linked_ = false;
      if (prev_ != nullptr) {
        prev_->next_ = next_;
      } else {
        signal_.hooks_ = next_;
      }
      if (next_ != nullptr) next_->prev_ = prev_;
    }

    StopSignal& signal_;
    std::function<void()> on_stop_;
    Hook* prev_ = nullptr;
    Hook* next_ = nullptr;
    bool linked_ = false;
  };

  bool requested() const { return requested_; }

  void request() {
    if (requested_) return;
    requested_ = true;
    // A hook may end the wait that owns another hook: each leaves the list
    // before it runs.
    while (Hook* hook = hooks_) {
      hook->unlink();
      hook->on_stop_();
    }
  }

 private:
  bool requested_ = false;
  Hook* hooks_ = nullptr;
};

}  // namespace tovask::ftp::engine
