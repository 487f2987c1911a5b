#pragma once
// A Clock whose time moves only when a test says so. Timers made by it fire, in due order, as
// advance() passes their time; nothing waits for real time.
#include <QDateTime>
#include <algorithm>
#include <memory>
#include <set>

#include "ui/shell/clock.h"

namespace varrow::testing {

class FakeClock : public ui::Clock {
  public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 5, 1), QTime(9, 0)))
        : now_us_(start.toMSecsSinceEpoch() * 1000), guard_(*this) {}
    ~FakeClock() override {
        for (Timer* t : timers_) t->clock_ = nullptr;
    }

    QDateTime now_local() const override { return QDateTime::fromMSecsSinceEpoch(now_us_ / 1000); }
    QDateTime now_utc() const override {
        return QDateTime::fromMSecsSinceEpoch(now_us_ / 1000, Qt::UTC);
    }
    qint64 now_utc_us() const override { return now_us_; }

    std::unique_ptr<ui::OneShotTimer> make_timer() override {
        return std::make_unique<Timer>(this);
    }

    // Moves time forward by ms, firing every timer whose time comes within it.
    void advance(qint64 ms) {
        const qint64 until = now_us_ + ms * 1000;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : timers_)
                if (t->active_ && t->due_us_ <= until && (!next || t->due_us_ < next->due_us_))
                    next = t;
            if (!next) break;
            now_us_ = std::max(now_us_, next->due_us_);
            next->fire();
        }
        now_us_ = until;
    }

    int active_timers() const {
        return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                              [](const Timer* t) { return t->active_; }));
    }

  private:
    class Timer : public ui::OneShotTimer {
      public:
        explicit Timer(FakeClock* c) : clock_(c) { clock_->timers_.insert(this); }
        ~Timer() override {
            if (clock_) clock_->timers_.erase(this);
        }
        void start(int ms, std::function<void()> fn) override {
            fn_ = std::move(fn);
            due_us_ = (clock_ ? clock_->now_us_ : 0) + qint64(ms) * 1000;
            active_ = true;
        }
        void stop() override {
            active_ = false;
            fn_ = nullptr;
        }
        bool is_active() const override { return active_; }
        void fire() {
            active_ = false;
            auto fn = std::move(fn_);
            fn_ = nullptr;
            if (fn) fn();  // may restart or destroy this timer
        }

        FakeClock* clock_;
        std::function<void()> fn_;
        qint64 due_us_ = 0;
        bool active_ = false;
        friend class FakeClock;
    };

    qint64 now_us_;
    std::set<Timer*> timers_;
    ui::ScopedClock guard_;
};

}  // namespace varrow::testing
