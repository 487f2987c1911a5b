#pragma once
// The audit pack: the fixed-format evidence record of one case's contract review and
// approval (eleven top-level entries in a fixed order), its exports (JSON, Markdown, HTML,
// PDF, redacted copy), saved final versions with the SHA-256 of their JSON text, and the
// clauses chosen explicitly for audit.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/core/database.h"
#include "util/errors.h"
#include "util/json_text.h"

namespace varrow::engine {

using util::Json;

class AuditPackBuilder {
  public:
    explicit AuditPackBuilder(const QString& case_id,
                              std::optional<qint64> review_log_id = std::nullopt);

    // A fresh pack; never fails on a missing or unreadable source.
    Json build();

    std::optional<qint64> _resolve_latest_log_id(Session& db);
    Json _fetch_case_info(Session& db);
    Json _fetch_review_execution(Session& db, std::optional<qint64> review_log_id);
    // Also sets the selection mode.
    Json _fetch_clause_details(Session& db, std::optional<qint64> review_log_id);

    const QString& selection_mode() const { return selection_mode_; }

  private:
    QString case_id_;
    std::optional<qint64> review_log_id_;
    QString selection_mode_ = QStringLiteral("auto");
};

// The pack JSON text: two-blank indentation, non-ASCII as itself, no final line feed.
QString pack_json_text(const Json& pack);
// SHA-256 of the text's UTF-8 bytes, 64 lowercase hexadecimal digits.
QString sha256_hex(const QString& text);

class PdfRendererUnavailableError : public util::Error {
  public:
    PdfRendererUnavailableError();
};

// Whole files or nothing (a temporary file renamed into place); a failure raises
// util::Error naming the path and leaves an earlier file as it was.
void export_as_json(const Json& pack, const QString& path);
void export_as_markdown(const Json& pack, const QString& path);
void export_as_html(const Json& pack, const QString& path);
void export_as_pdf(const Json& pack, const QString& path);
QStringList _build_markdown_lines(const Json& pack,
                                  const std::optional<QString>& hash = std::nullopt);
QString _build_html_body(const Json& pack);
Json build_redacted_pack(const Json& pack);

struct AuditPackHistoryEntry {
    qint64 id = 0;
    QString case_id;
    std::optional<qint64> review_log_id;
    std::optional<QString> generated_at;
    QString hash_value;
    QString saved_by;
    Json to_json() const;
};

struct AuditSelectionEntry {
    qint64 id = 0;
    QString case_id;
    qint64 review_log_id = 0;
    QString clause_id;
    QString selected_by;
    std::optional<QString> selected_at;
};

// None of these raise.
std::optional<qint64> save_audit_pack(const QString& case_id,
                                      std::optional<qint64> review_log_id = std::nullopt,
                                      const QString& saved_by = QString());
std::vector<AuditPackHistoryEntry> get_audit_pack_history(const QString& case_id);
bool add_audit_selection(const QString& case_id, qint64 review_log_id, const QString& clause_id,
                         const QString& selected_by = QStringLiteral("user"));
bool is_audit_selected(const QString& case_id, qint64 review_log_id, const QString& clause_id);
bool remove_audit_selection(const QString& case_id, qint64 review_log_id,
                            const QString& clause_id);
std::vector<AuditSelectionEntry> get_audit_selections(const QString& case_id);

}  // namespace varrow::engine
