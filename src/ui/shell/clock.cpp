/*
 * Hands out the current time and one-shot timers through a replaceable clock. clock() follows a
 * process-wide pointer that starts as null and falls back to the system clock; ScopedClock sets
 * that pointer and later puts the earlier value back, so nested scopes must end in reverse order.
 */
#include "ui/shell/clock.h"

#include <QTimer>
#include <chrono>

namespace varrow::ui {

namespace {

Clock*& installed() {
    static Clock* c = nullptr;
    return c;
}

class QtOneShotTimer : public OneShotTimer {
  public:
    QtOneShotTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The callback may restart or destroy this timer; take it out first.
            auto fn = std::move(fn_);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly. It
            // happens before the call because fn may store a new callback through start().
            fn_ = nullptr;
            if (fn) fn();
        });
    }
    void start(int ms, std::function<void()> fn) override {
        fn_ = std::move(fn);
        timer_.start(ms);
    }
    void stop() override {
        timer_.stop();
        fn_ = nullptr;
    }
    bool is_active() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
    std::function<void()> fn_;
};

}  // namespace

QDateTime SystemClock::now_local() const { return QDateTime::currentDateTime(); }
QDateTime SystemClock::now_utc() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::now_utc_us() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<OneShotTimer> SystemClock::make_timer() {
    return std::make_unique<QtOneShotTimer>();
}

Clock& clock() {
    static SystemClock system;
    return installed() ? *installed() : system;
}

ScopedClock::ScopedClock(Clock& c) : previous_(installed()) { installed() = &c; }
ScopedClock::~ScopedClock() { installed() = previous_; }

}  // namespace varrow::ui
