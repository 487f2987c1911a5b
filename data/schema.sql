-- Intake database: the case-record tables.
-- Create-when-missing only. Columns that later versions added (files.kind/version,
-- requests.ringi_background, the access columns of requests, the resubmission columns of
-- status_history, return_notes) are left to the start-up migrations, so an old database and
-- a new one end with the same column set.

CREATE TABLE IF NOT EXISTS requests (
    id                INTEGER PRIMARY KEY,
    request_id        TEXT NOT NULL UNIQUE,
    title             TEXT NOT NULL DEFAULT '',
    contract_type     TEXT NOT NULL DEFAULT '',
    counterparty      TEXT NOT NULL DEFAULT '',
    requester_name    TEXT NOT NULL DEFAULT '',
    requester_dept    TEXT NOT NULL DEFAULT '',
    status            TEXT NOT NULL,
    eta_mode          TEXT NOT NULL DEFAULT 'fixed',
    eta_date          TEXT,
    eta_relative_days INTEGER,
    bottleneck_start  TEXT,
    external_deadline TEXT,
    is_sensitive      INTEGER NOT NULL DEFAULT 0,
    has_dpa           INTEGER NOT NULL DEFAULT 0,
    has_unread_upload INTEGER NOT NULL DEFAULT 0,
    unread_cleared_at TEXT,
    folder_path       TEXT NOT NULL DEFAULT '',
    note              TEXT NOT NULL DEFAULT '',
    created_at        TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at        TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE IF NOT EXISTS request_items (
    id           INTEGER PRIMARY KEY,
    request_id   TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,
    item_key     TEXT NOT NULL,
    item_label   TEXT NOT NULL DEFAULT '',
    is_required  INTEGER NOT NULL DEFAULT 1,
    is_submitted INTEGER NOT NULL DEFAULT 0,
    help_text    TEXT NOT NULL DEFAULT '',
    sort_order   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_request_items_rid ON request_items(request_id);

CREATE TABLE IF NOT EXISTS files (
    id            INTEGER PRIMARY KEY,
    request_id    TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,
    original_name TEXT NOT NULL,
    stored_name   TEXT NOT NULL,
    stored_path   TEXT NOT NULL,
    area          TEXT NOT NULL,
    sha256        TEXT NOT NULL DEFAULT '',
    file_size     INTEGER NOT NULL DEFAULT 0,
    uploaded_by   TEXT NOT NULL DEFAULT '',
    uploaded_at   TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_files_rid ON files(request_id);

CREATE TABLE IF NOT EXISTS status_history (
    id         INTEGER PRIMARY KEY,
    request_id TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,
    old_status TEXT,
    new_status TEXT NOT NULL,
    changed_by TEXT NOT NULL DEFAULT '',
    comment    TEXT NOT NULL DEFAULT '',
    changed_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_status_history_rid ON status_history(request_id);
-- Finds the requests that went through a given change (the sent-back counts and lists, the
-- audit flags) without reading the history rows.
CREATE INDEX IF NOT EXISTS idx_status_history_change
    ON status_history(old_status, new_status, request_id);

-- No foreign key: an operation log must never be refused, and its request_id may be null.
CREATE TABLE IF NOT EXISTS audit_log (
    id         INTEGER PRIMARY KEY,
    request_id TEXT,
    action     TEXT NOT NULL,
    actor      TEXT NOT NULL DEFAULT '',
    detail     TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_audit_log_rid ON audit_log(request_id);

-- One row per year; the rowid is enough as key.
CREATE TABLE IF NOT EXISTS request_sequences (
    year     INTEGER NOT NULL UNIQUE,
    last_seq INTEGER NOT NULL DEFAULT 0
);
