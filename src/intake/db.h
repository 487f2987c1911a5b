#pragma once
// Access to the intake database: one short-lived connection per operation, write scopes that
// take the write lock first (BEGIN IMMEDIATE) and retry it with back-off, read scopes.
#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "intake/config.h"
#include "util/errors.h"
#include "util/sql.h"

namespace varrow::intake {

using Connection = SQLite::Database;

// Raised when no attempt of a write scope could take the write lock.
class DBRetryExhausted : public util::Error {
  public:
    DBRetryExhausted(int attempts, const QString& last_error);
    int attempts() const { return attempts_; }

  private:
    int attempts_;
};

// The lists' text search compares both sides lower-cased by this fold. Every connection
// opened here also offers it to SQL: varrow_contains_folded(text, needle) is 1 when the folded
// text (a null one is empty) contains the needle, which the caller has folded already.
QString search_fold(const QString& text);

// Opens the intake database with the shared settings (folder created, 10 s lock wait,
// journal mode by volume, foreign keys on). The caller owns and closes it.
std::unique_ptr<Connection> get_connection(const AppConfig& cfg);
// The same settings for any database file (the capture-mode database, tests).
std::unique_ptr<Connection> open_database(const QString& path);

// Runs body inside one write transaction; commits at its normal end, rolls back and rethrows
// on error. Lock errors while beginning are retried with exponential back-off.
void with_retry_impl(const AppConfig& cfg, const std::function<void(Connection&)>& body);
// Runs body on a plain read connection.
void readonly_impl(const AppConfig& cfg, const std::function<void(Connection&)>& body);

template <typename F>
auto with_retry(const AppConfig& cfg, F&& body) -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    if constexpr (std::is_void_v<R>) {
        with_retry_impl(cfg, std::forward<F>(body));
    } else {
        std::optional<R> out;
        with_retry_impl(cfg, [&](Connection& c) { out.emplace(body(c)); });
        return std::move(*out);
    }
}

template <typename F>
auto readonly(const AppConfig& cfg, F&& body) -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    if constexpr (std::is_void_v<R>) {
        readonly_impl(cfg, std::forward<F>(body));
    } else {
        std::optional<R> out;
        readonly_impl(cfg, [&](Connection& c) { out.emplace(body(c)); });
        return std::move(*out);
    }
}

// Runs body on one read connection inside one read transaction, so every read of body sees
// the same state of the database; the transaction ends (rolled back) with body.
void read_snapshot(const AppConfig& cfg, const std::function<void(Connection&)>& body);

// True when the error text names a lock ("locked" or "busy", any case).
bool is_lock_error(const std::exception& e);
using util::is_duplicate_column_error;

// Runs the schema script, then the best-effort column patches.
void init_db(const AppConfig& cfg);

// The column names of a table (empty when the table does not exist).
QStringList table_columns(Connection& db, const QString& table);
bool table_exists(Connection& db, const QString& table);

// Adds a column unless present; a duplicate-column error counts as success.
// Returns true when this call added it.
bool add_column_if_missing(Connection& db, const QString& table, const QString& column,
                           const QString& declaration);

// Lock wait applied to every connection, in milliseconds (10 000). Tests shorten it.
int lock_wait_ms();
void set_lock_wait_ms_for_tests(int ms);

}  // namespace varrow::intake
