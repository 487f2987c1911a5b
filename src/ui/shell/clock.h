#pragma once
// The time and the one-shot timers of the interface, behind one seam: tests move a fake clock
// forward instead of waiting, and timers made by it fire when their time is reached.
#include <QDateTime>
#include <functional>
#include <memory>

namespace varrow::ui {

// A restartable one-shot timer on the interface event loop.
class OneShotTimer {
  public:
    virtual ~OneShotTimer() = default;
    // (Re)starts the timer: fn runs once, ms milliseconds from now, unless stopped or restarted.
    virtual void start(int ms, std::function<void()> fn) = 0;
    virtual void stop() = 0;
    virtual bool is_active() const = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now_local() const = 0;
    virtual QDateTime now_utc() const = 0;
    // Microseconds since the epoch, for the times stored with six fraction digits.
    virtual qint64 now_utc_us() const = 0;
    virtual std::unique_ptr<OneShotTimer> make_timer() = 0;
};

// The system clock with QTimer-based timers.
class SystemClock : public Clock {
  public:
    QDateTime now_local() const override;
    QDateTime now_utc() const override;
    qint64 now_utc_us() const override;
    std::unique_ptr<OneShotTimer> make_timer() override;
};

// The process's clock: the system's unless a test installed another.
Clock& clock();

class ScopedClock {
  public:
    explicit ScopedClock(Clock& c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

}  // namespace varrow::ui
