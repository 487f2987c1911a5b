/*
 * Runs two read-only checks over a pair of SQLite databases, each offered by path or on
 * connections already open. The first walks the contract-file rows marked present, sets aside
 * those whose case is no current request, and looks on disk for the files of the others. The
 * second gathers the rows of three tables whose case is no current request and sorts those cases
 * by the tables they appear in. Both load the request ids first and test membership in memory.
 * Their results are plain counters plus CodeCounts tallies, which to_dict turns into JSON.
 */
#include "engine/consistency_diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "util/errors.h"
#include "util/sql.h"

namespace varrow::engine {

namespace {

// Makes paths comparable as text: "C:\Docs\A.pdf" and "c:/docs/a.pdf" both become "c:/docs/a.pdf".
// The result serves comparison only; the disk is asked with the path as stored.
QString normalised(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.toLower();
}

// A path that names a folder counts as missing, and a relative path is resolved against the
// working directory of the process.
bool names_existing_file(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A column as text: null reads as "", numbers as their text form.
QString text_at(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}

// Tries an integer first, then a floating value without a fraction: "3" and "3.0" give 3, while
// "3.5" and "" give nothing.
std::optional<qint64> whole_number(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (ok) return n;
    const double d = text.trimmed().toDouble(&ok);
    if (ok && d == static_cast<double>(static_cast<qint64>(d))) return static_cast<qint64>(d);
    return std::nullopt;
}

QSet<QString> current_case_ids(SQLite::Database& tamblin) {
    QSet<QString> ids;
    SQLite::Statement st(tamblin, "SELECT request_id FROM requests");
    while (st.executeStep()) {
        const QString id = text_at(st, 0);
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

struct IntakeFile {
    QString normalised_path;
    bool exists = false;
};

// Groups the intake files by request, with the disk asked once per row here, so the row loop of
// the diagnosis need not ask again for intake paths.
QHash<QString, QList<IntakeFile>> intake_file_index(SQLite::Database& tamblin) {
    QHash<QString, QList<IntakeFile>> index;
    SQLite::Statement st(tamblin, "SELECT request_id, stored_path FROM files");
    while (st.executeStep()) {
        const QString id = text_at(st, 0);
        if (id.isEmpty()) continue;
        const QString path = text_at(st, 1);
        index[id].append({normalised(path), names_existing_file(path)});
    }
    return index;
}

// Takes the highest version over all rows of a case, whatever their storage status. If version 3
// is no longer marked present and version 2 is, version 2 is still not the latest. Versions that
// are not whole numbers are skipped, so a case may have no entry.
QHash<QString, qint64> latest_versions(SQLite::Database& varrow) {
    QHash<QString, qint64> latest;
    SQLite::Statement st(varrow, "SELECT case_id, version_no FROM case_contract_files");
    while (st.executeStep()) {
        const QString id = text_at(st, 0);
        if (id.isEmpty()) continue;
        const auto v = whole_number(text_at(st, 1));
        if (!v) continue;
        auto it = latest.find(id);
        if (it == latest.end())
            latest.insert(id, *v);
        else
            *it = std::max(*it, *v);
    }
    return latest;
}

// The order of the tests matters: a latest or review-linked row is a blocker even when drift was
// found. Drift lowers the severity to major only for an older, unlinked row.
QString severity_for_missing_current_row(bool latest, bool review_linked, bool path_drift) {
    if (latest || review_linked) return SEVERITY_BLOCKER;
    if (path_drift) return SEVERITY_MAJOR;
    return SEVERITY_BLOCKER;
}

bool table_exists(SQLite::Database& db, const char* table) {
    return util::scalar(db,
                        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
                        QString::fromLatin1(table))
        .has_value();
}

// Every row of a table as the wanted columns, a column the table lacks reading as "". A table that
// does not exist gives no rows.
QList<QStringList> read_tolerant(SQLite::Database& db, const char* table,
                                 const QStringList& wanted) {
    QList<QStringList> rows;
    if (!table_exists(db, table)) return rows;
    QStringList present;
    {
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
        util::bind_all(info, QString::fromLatin1(table));
        while (info.executeStep()) present << text_at(info, 0);
    }
    QStringList select;
    // NULL stands in for an absent column, so each value keeps its position in wanted and callers
    // can index rows by it. SQLite could otherwise read an unknown double-quoted name as a string
    // literal.
    for (const QString& c : wanted)
        select << (present.contains(c) ? QStringLiteral("\"%1\"").arg(c) : QStringLiteral("NULL"));
    SQLite::Statement st(db, QStringLiteral("SELECT %1 FROM \"%2\"")
                                 .arg(select.join(QStringLiteral(", ")), QLatin1String(table))
                                 .toStdString());
    while (st.executeStep()) {
        QStringList row;
        for (int i = 0; i < wanted.size(); ++i) row << text_at(st, i);
        rows << row;
    }
    return rows;
}

// An empty from_status is enough by itself; otherwise the action decides, trimmed and in lower
// case, so " Created " counts as a creation.
bool is_creation_transition(const QString& from_status, const QString& action) {
    if (from_status.trimmed().isEmpty()) return true;
    static const QStringList creation = {"create", "created", "case_created", "request_created"};
    return creation.contains(action.trimmed().toLower());
}

// Null, empty and absent columns have all become "" by now and so share one key.
QString distribution_key(const QString& value) { return value.isEmpty() ? UNSET_LABEL : value; }

}  // namespace

// Seeding with zeros fixes the order and keeps codes that are never met visible in the output.
CodeCounts::CodeCounts(const QStringList& codes) {
    for (const QString& c : codes) entries_.append({c, 0});
}

// A code that was not seeded is appended with 1; the storage, kind and role tallies start empty
// and depend on this.
void CodeCounts::add(const QString& code) {
    for (auto& e : entries_)
        if (e.first == code) {
            ++e.second;
            return;
        }
    entries_.append({code, 1});
}

int CodeCounts::value(const QString& code) const {
    for (const auto& e : entries_)
        if (e.first == code) return e.second;
    return 0;
}

int CodeCounts::total() const {
    int n = 0;
    for (const auto& e : entries_) n += e.second;
    return n;
}

util::Json CodeCounts::to_json() const {
    util::Json out = util::Json::object();
    for (const auto& e : entries_) out[e.first.toStdString()] = e.second;
    return out;
}

// The severity counts add up to inspected_rows, since each row adds one severity. The
// classification counts can exceed it, because a missing file adds two or three classes.
util::Json ContractFileDiagnostics::to_dict() const {
    util::Json out = util::Json::object();
    out["inspected_rows"] = inspected_rows;
    out["current_rows"] = current_rows;
    out["orphan_rows"] = orphan_rows;
    out["missing_physical_rows"] = missing_physical_rows;
    out["latest_missing_rows"] = latest_missing_rows;
    out["review_linked_missing_rows"] = review_linked_missing_rows;
    out["classification_counts"] = classification_counts.to_json();
    out["severity_counts"] = severity_counts.to_json();
    return out;
}

// The seven counts from contract_file_only_cases to the three-table combination do not overlap and
// add up to orphan_cases. approval_decision_cases cuts across them.
util::Json OrphanCaseDiagnostics::to_dict() const {
    util::Json out = util::Json::object();
    out["orphan_cases"] = orphan_cases;
    out["orphan_contract_file_rows"] = orphan_contract_file_rows;
    out["orphan_transition_log_rows"] = orphan_transition_log_rows;
    out["orphan_approval_decision_log_rows"] = orphan_approval_decision_log_rows;
    out["contract_file_only_cases"] = contract_file_only_cases;
    out["transition_only_cases"] = transition_only_cases;
    out["approval_decision_only_cases"] = approval_decision_only_cases;
    out["contract_file_and_transition_cases"] = contract_file_and_transition_cases;
    out["contract_file_and_approval_decision_cases"] = contract_file_and_approval_decision_cases;
    out["transition_and_approval_decision_cases"] = transition_and_approval_decision_cases;
    out["contract_file_transition_and_approval_decision_cases"] =
        contract_file_transition_and_approval_decision_cases;
    out["creation_log_only_cases"] = creation_log_only_cases;
    out["status_change_cases"] = status_change_cases;
    out["approval_decision_cases"] = approval_decision_cases;
    out["orphan_contract_file_missing_physical_rows"] = orphan_contract_file_missing_physical_rows;
    out["storage_status_counts"] = storage_status_counts.to_json();
    out["kind_counts"] = kind_counts.to_json();
    out["role_counts"] = role_counts.to_json();
    return out;
}

// A failed open and a failed probe both end in the same util::Error with the absolute path; the
// unique_ptr closes the handle when the probe throws.
std::unique_ptr<SQLite::Database> _connect_readonly(const QString& path) {
    const QString absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    try {
        // A plain file name, not a URI: share names and '?', '#', '%' in folders stay intact.
        auto db = std::make_unique<SQLite::Database>(absolute.toStdString(), SQLite::OPEN_READONLY);
        // Opening is lazy; touch the schema so a file that is no database fails here.
        db->exec("SELECT count(*) FROM sqlite_master");
        return db;
    } catch (const std::exception& e) {
        throw util::Error(QStringLiteral("cannot open database read-only: %1: %2")
                              .arg(absolute, util::error_text(e)));
    }
}

// Unlike the orphan check, the queries here name their tables and columns directly, so one that is
// absent raises an SQLite exception.
ContractFileDiagnostics diagnose_contract_file_integrity_from_connections(
    SQLite::Database& tamblin_conn, SQLite::Database& varrow_conn,
    const std::optional<QString>& case_id) {
    ContractFileDiagnostics out;
    const QSet<QString> current = current_case_ids(tamblin_conn);
    const auto files = intake_file_index(tamblin_conn);
    const auto latest = latest_versions(varrow_conn);

    // Rows with another status or without a path enter no count here, though latest_versions still
    // considers them.
    QString sql = QStringLiteral(
        "SELECT case_id, version_no, file_path, review_log_id, storage_status "
        "FROM case_contract_files WHERE storage_status = 'present' AND file_path IS NOT NULL "
        "AND file_path <> ''");
    // The placeholder and its binding below depend on the same condition and must change together.
    // The lookups above stay unfiltered.
    if (case_id) sql += QStringLiteral(" AND case_id = ?");
    sql += QStringLiteral(" ORDER BY id");
    SQLite::Statement st(varrow_conn, sql.toStdString());
    if (case_id) util::bind_all(st, *case_id);

    while (st.executeStep()) {
        ++out.inspected_rows;
        const QString row_case = text_at(st, 0);
        // An unreadable version becomes 0, a value latest_versions would have skipped, so such a
        // row is the latest only if the highest recorded version is 0.
        const qint64 version = whole_number(text_at(st, 1)).value_or(0);
        const QString path = text_at(st, 2);
        const bool review_linked = !text_at(st, 3).isEmpty();

        // Orphans leave before the disk is asked, so their missing files are not in
        // missing_physical_rows; the orphan check counts those separately.
        if (!current.contains(row_case)) {
            ++out.orphan_rows;
            out.add_classification(CLASS_ORPHAN);
            out.add_severity(SEVERITY_DATA_CLEANUP);
            continue;
        }
        ++out.current_rows;
        if (names_existing_file(path)) {
            out.add_classification(CLASS_OK);
            out.add_severity(SEVERITY_OK);
            continue;
        }
        ++out.missing_physical_rows;
        const auto latest_it = latest.constFind(row_case);
        const bool is_latest = latest_it != latest.constEnd() && *latest_it == version;
        bool exact_path = false;
        bool same_case_file = false;
        const QString wanted = normalised(path);
        // Only intake files that exist on disk matter: any of them sets same_case_file, and one
        // with the same normalised path also sets exact_path.
        for (const IntakeFile& f : files.value(row_case)) {
            if (!f.exists) continue;
            same_case_file = true;
            if (f.normalised_path == wanted) exact_path = true;
        }
        if (is_latest) {
            ++out.latest_missing_rows;
            out.add_classification(CLASS_LATEST_MISSING);
        } else {
            out.add_classification(CLASS_HISTORICAL_MISSING);
        }
        if (review_linked) {
            ++out.review_linked_missing_rows;
            out.add_classification(CLASS_REVIEW_LINKED_MISSING);
        }
        // Drift means that the case has an existing intake file, but under another path; file
        // names are not compared. With the row at d:/old/a.pdf gone and the intake file at
        // d:/new/a.pdf present, an older, unlinked row gets historical_missing, path_drift and
        // major.
        const bool path_drift = same_case_file && !exact_path;
        out.add_classification(path_drift ? CLASS_PATH_DRIFT : CLASS_TRUE_MISSING);
        out.add_severity(severity_for_missing_current_row(is_latest, review_linked, path_drift));
    }
    return out;
}

ContractFileDiagnostics diagnose_contract_file_integrity(const QString& tamblin_db_path,
                                                         const QString& varrow_db_path,
                                                         const std::optional<QString>& case_id) {
    auto tamblin = _connect_readonly(tamblin_db_path);
    auto varrow = _connect_readonly(varrow_db_path);
    return diagnose_contract_file_integrity_from_connections(*tamblin, *varrow, case_id);
}

OrphanCaseDiagnostics diagnose_orphan_case_references_from_connections(
    SQLite::Database& tamblin_conn, SQLite::Database& varrow_conn) {
    OrphanCaseDiagnostics out;
    const QSet<QString> current = current_case_ids(tamblin_conn);
    // The case id must be the first column of each list, since row[0] is what is tested. Rows
    // without a case id are dropped, not counted as orphans.
    auto orphan_rows = [&](const char* table, const QStringList& columns) {
        QList<QStringList> kept;
        for (const QStringList& row : read_tolerant(varrow_conn, table, columns))
            if (!row[0].isEmpty() && !current.contains(row[0])) kept << row;
        return kept;
    };
    const auto files = orphan_rows("case_contract_files",
                                   {"case_id", "file_path", "storage_status", "kind", "role"});
    const auto transitions =
        orphan_rows("case_transition_logs", {"case_id", "from_status", "to_status", "action"});
    const auto decisions = orphan_rows("approval_decision_logs", {"case_id"});

    QSet<QString> file_cases, transition_cases, decision_cases;
    // The indexes follow the column list given above: 1 is the path, 2 the storage status, 3 the
    // kind, 4 the role.
    for (const auto& r : files) {
        file_cases.insert(r[0]);
        out.storage_status_counts.add(distribution_key(r[2]));
        out.kind_counts.add(distribution_key(r[3]));
        out.role_counts.add(distribution_key(r[4]));
        // The storage status is not consulted, so a row not marked present also counts when it has
        // a path and no file is there.
        if (!r[1].isEmpty() && !names_existing_file(r[1]))
            ++out.orphan_contract_file_missing_physical_rows;
    }
    QHash<QString, bool> only_creation;  // case -> all its transition rows are creations
    for (const auto& r : transitions) {
        transition_cases.insert(r[0]);
        const bool creation = is_creation_transition(r[1], r[3]);
        // The first row sets the flag and later rows can only clear it: a creation followed by one
        // status change leaves false, in whatever order they are read.
        auto it = only_creation.find(r[0]);
        if (it == only_creation.end())
            only_creation.insert(r[0], creation);
        else
            *it = *it && creation;
    }
    for (const auto& r : decisions) decision_cases.insert(r[0]);

    out.orphan_contract_file_rows = static_cast<int>(files.size());
    out.orphan_transition_log_rows = static_cast<int>(transitions.size());
    out.orphan_approval_decision_log_rows = static_cast<int>(decisions.size());
    // unite() changes the set it is called on, hence the copy; file_cases is still needed below.
    // With files for A and B and transitions for B and C, the union holds three cases.
    const QSet<QString> all =
        QSet<QString>(file_cases).unite(transition_cases).unite(decision_cases);
    out.orphan_cases = static_cast<int>(all.size());
    out.approval_decision_cases = static_cast<int>(decision_cases.size());

    for (const QString& id : all) {
        const bool f = file_cases.contains(id);
        const bool t = transition_cases.contains(id);
        const bool d = decision_cases.contains(id);
        // The widest combination is tested first so that each case lands in exactly one branch. In
        // the example above, A is file only, B file and transition, C transition only.
        if (f && t && d)
            ++out.contract_file_transition_and_approval_decision_cases;
        else if (f && t)
            ++out.contract_file_and_transition_cases;
        else if (f && d)
            ++out.contract_file_and_approval_decision_cases;
        else if (t && d)
            ++out.transition_and_approval_decision_cases;
        else if (f)
            ++out.contract_file_only_cases;
        else if (t)
            ++out.transition_only_cases;
        else
            ++out.approval_decision_only_cases;
    }
    // Covers just the cases with transition rows; a case known only from files or decisions enters
    // neither count.
    for (auto it = only_creation.cbegin(); it != only_creation.cend(); ++it) {
        if (it.value())
            ++out.creation_log_only_cases;
        else
            ++out.status_change_cases;
    }
    return out;
}

// Both connections close on return, which is fine because the result holds only counts and labels.
OrphanCaseDiagnostics diagnose_orphan_case_references(const QString& tamblin_db_path,
                                                      const QString& varrow_db_path) {
    auto tamblin = _connect_readonly(tamblin_db_path);
    auto varrow = _connect_readonly(varrow_db_path);
    return diagnose_orphan_case_references_from_connections(*tamblin, *varrow);
}

}  // namespace varrow::engine
