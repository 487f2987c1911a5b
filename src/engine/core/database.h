#pragma once
// The engine store: the engine database file fixed at first use, short-lived sessions over it,
// table creation and the additive migration.
//
// Convention for every user of the engine database: one operation opens one session (or uses the
// one its caller hands it), begins before it writes, commits once, and closes what it opened.
// A session handed in by a caller is committed through but left open for the caller.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QString>
#include <memory>

namespace varrow::intake {
struct AppConfig;
}

namespace varrow::engine {

// The process-wide store, built from config() on first need; its file is fixed from then on.
struct EngineStore {
    QString db_path;
    bool echo = false;  // every statement with its values goes to the log
    int lock_wait_ms = 15000;
};
const EngineStore& engine();

class Session {
  public:
    Session(const EngineStore& store);
    ~Session();  // rolls back what was not committed
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SQLite::Database& db() { return *db_; }
    // The file the session works on.
    const QString& path() const { return path_; }

    // Starts a write transaction (BEGIN IMMEDIATE) unless one is open, so the lock wait happens
    // here and a read-then-write sees no other writer in between.
    void begin();
    void commit();
    void rollback();
    bool in_transaction() const;

  private:
    QString path_;
    std::unique_ptr<SQLite::Database> db_;
};

// Opens a new session on the engine file.
std::unique_ptr<Session> SessionLocal();

// Creates every missing table with its indexes and unique keys; existing tables are left as
// they are. Raises what SQLite reports.
void init_db();

// Adds the columns and tables that older files lack, backfills the contract files' storage
// status; works on config().db_path at the time of the call. Never raises.
void migrate_db();

// Start-up: points the engine at the file beside the intake database, creates and migrates it.
// A failure is logged as a warning and the start goes on.
void init_engine_database(const intake::AppConfig& cfg);

// Tests only: forget the store (and the settings), shorten the lock wait of later stores.
void reset_engine_store_for_tests();
void set_engine_lock_wait_ms_for_tests(int ms);

}  // namespace varrow::engine
