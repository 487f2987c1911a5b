#pragma once
// An optional local date and time as a record holds it: read from the database it keeps the
// date and time of day as written and builds the local QDateTime (which asks the time zone)
// only when one is asked for, so a list of many rows pays for the times it shows; set from a
// QDateTime it keeps that value as given. It reads like std::optional<QDateTime>.
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>

namespace varrow::util {

// The date and time of day a stored local time writes (util/sql.h reads them).
struct WallTime {
    QDate date;
    QTime time;
};

class StoredTime {
  public:
    StoredTime() = default;
    StoredTime(std::nullopt_t) {}
    StoredTime(const QDateTime& t) : given_(t) {}
    StoredTime(const std::optional<QDateTime>& t) : given_(t) {}
    // The time a stored text writes (parse_db_wall_time); none when it did not parse.
    static StoredTime from_wall(const std::optional<WallTime>& wall) {
        StoredTime t;
        if (wall) t.wall_ = *wall;
        return t;
    }

    bool has_value() const { return given_.has_value() || wall_.date.isValid(); }
    explicit operator bool() const { return has_value(); }
    void reset() { *this = StoredTime(); }

    // The local time, as QDateTime(date, time) builds it from a stored text.
    QDateTime value() const {
        if (given_) return *given_;
        if (!wall_.date.isValid()) throw std::bad_optional_access();
        return QDateTime(wall_.date, wall_.time);
    }
    QDateTime operator*() const { return value(); }
    QDateTime value_or(const QDateTime& fallback) const {
        return has_value() ? value() : fallback;
    }
    operator std::optional<QDateTime>() const {
        if (!has_value()) return std::nullopt;
        return value();
    }

    // Holds the built value so that `t->date()` reads as on an optional.
    class Arrow {
      public:
        explicit Arrow(QDateTime t) : t_(std::move(t)) {}
        const QDateTime* operator->() const { return &t_; }

      private:
        QDateTime t_;
    };
    Arrow operator->() const { return Arrow(value()); }

    // The day as written, without building the local time; none without a time.
    std::optional<QDate> written_date() const {
        if (given_) return given_->date();
        if (!wall_.date.isValid()) return std::nullopt;
        return wall_.date;
    }

    friend bool operator==(const StoredTime& a, const StoredTime& b) {
        return std::optional<QDateTime>(a) == std::optional<QDateTime>(b);
    }

  private:
    std::optional<QDateTime> given_;
    WallTime wall_;  // date invalid: none read
};

// "yyyy-MM-dd", the text QDate::toString(Qt::ISODate) gives, written without its formatter.
QString iso_date_text(const QDate& d);
// The day a stored time writes, as "yyyy-MM-dd"; empty without a time.
QString day_text(const StoredTime& t);
// "yyyy-MM-dd HH:mm:ss", the text QDateTime::toString gives for that format.
QString date_time_text(const QDateTime& t);

}  // namespace varrow::util
