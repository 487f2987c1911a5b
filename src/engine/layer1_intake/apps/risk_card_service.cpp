/*
 * Backs the risk card with three jobs: reading a stored gateway result into a score, level and
 * tags, passing sales declarations and legal verdicts on to be saved under the current user, and
 * filing evidence copies. For a result, live_gateway_result_text fetches the text and
 * parse_gateway_result accepts several JSON shapes. For evidence, copy_evidence_file builds its
 * target from evidence_case_folder and evidence_folder_name, and evidence_absolute_path later
 * resolves a stored path. Relative paths and the default case folder depend on the process's
 * working directory.
 */
#include "engine/layer1_intake/apps/risk_card_service.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cmath>
#include <limits>

#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "engine/layer3_rules/rule_file.h"
#include "intake/folder_manager.h"
#include "util/errors.h"
#include "util/sql.h"
#include "util/text.h"

// Logging filter rules match this string, not the file name, so changing it detaches any rule
// written for it.
Q_LOGGING_CATEGORY(lcRiskCardService, "engine.apps.risk_card_widget")

namespace varrow::engine {

using util::Json;

namespace {

// Only a missing, non-string or empty level becomes "green"; any other text passes through
// unchecked.
QString level_or_green(const Json& value) {
    if (value.is_string() && !value.get<std::string>().empty())
        return util::qs(value.get<std::string>());
    return QStringLiteral("green");
}

Json list_or_empty(const Json& value) { return value.is_array() ? value : Json::array(); }

}  // namespace

// Turns a loosely typed score into an int without throwing. Numbers lose their fraction and are
// held to the int range: -3.7 gives -3 and 1e12 gives 2147483647. Booleans, null, arrays and
// objects give 0.
int _safe_int(const Json& value) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        const double d = value.get<double>();
        // NaN and infinity must go before the cast, since converting NaN to int is undefined.
        if (!std::isfinite(d)) return 0;
        return static_cast<int>(std::trunc(std::clamp(d, lo, hi)));
    }
    if (value.is_string()) {
        bool ok = false;
        // Text must be a whole decimal number once trimmed: " 42 " gives 42, while "3.7" gives 0.
        // "3000000000" parses as 64-bit and is then clamped to 2147483647.
        const qlonglong n = util::qs(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
        if (!ok) return 0;
        return static_cast<int>(
            std::clamp<qlonglong>(n, static_cast<qlonglong>(lo), static_cast<qlonglong>(hi)));
    }
    return 0;
}

// Tries three shapes in a fixed order: a "context" object, a "risk_assessment" object, then
// top-level fields. The presence of the score key picks the shape, not its value, so
// {"context":{"score":null}} yields score 0 and level "green" and the later shapes are not tried.
// A "context" without a score falls through to the next shape.
std::optional<GatewaySummary> parse_gateway_result(const Json& data) {
    if (!data.is_object()) return std::nullopt;
    GatewaySummary out;
    const Json& context = json_member(data, "context");
    if (context.is_object() && context.contains("score")) {
        out.score = _safe_int(context["score"]);
        out.level = level_or_green(json_member(context, "level"));
        out.active_tags = list_or_empty(json_member(context, "active_tags"));
        return out;
    }
    const Json& assessment = json_member(data, "risk_assessment");
    // This shape uses its own key names and fills no tags, so active_tags keeps its default.
    if (assessment.is_object() && assessment.contains("risk_score")) {
        out.score = _safe_int(assessment["risk_score"]);
        out.level = level_or_green(json_member(assessment, "risk_level"));
        return out;
    }
    if (data.contains("score")) {
        out.score = _safe_int(data["score"]);
        out.level = level_or_green(json_member(data, "level"));
        const Json& details = json_member(data, "detected_tag_details");
        // Detailed tags win when the list has entries; an empty or non-array value falls back to
        // the plain active_tags list.
        out.active_tags = details.is_array() && !details.empty()
                              ? details
                              : list_or_empty(json_member(data, "active_tags"));
        return out;
    }
    return std::nullopt;
}

// Blank text, malformed JSON and an unknown shape all give the same empty result, so a caller
// cannot tell them apart.
std::optional<GatewaySummary> parse_gateway_result(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        return parse_gateway_result(util::json_parse(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Prefers gateway_result_json and falls back to gateway_result when the first is empty. No row and
// two empty columns both give nothing; a database error reaches the caller.
std::optional<QString> live_gateway_result_text(Session& db, const QString& case_id) {
    // Read as text: the stored documents may be in any older shape.
    SQLite::Statement st(db.db(),
                         "SELECT gateway_result_json, gateway_result FROM cases WHERE case_id = ?");
    util::bind_all(st, case_id);
    if (!st.executeStep()) return std::nullopt;
    QString source = util::col_text(st, 0);
    if (source.isEmpty()) source = util::col_text(st, 1);
    if (source.isEmpty()) return std::nullopt;
    return source;
}

bool is_legal_card_role(const QString& role) {
    // The main window names legal staff "legal_staff"; the card treats it as `legal`.
    return access::RoleCode::LEGAL_ROLES.contains(role) || role == QLatin1String("legal_staff");
}

bool save_sales_declarations(const QString& case_id, const std::vector<SalesActionItem>& items) {
    return save_sales_actions(case_id, items, access::get_current_user());
}

bool save_legal_verdict(const QString& case_id, const QString& check_id, const QString& verdict,
                        const QString& legal_comment) {
    // A current session must hold one of LEGAL_ROLES. Otherwise the refusal is logged and false is
    // returned before save_legal_review is reached.
    if (const access::UserSession* s = access::current_session_ptr();
        s && !s->has_any_role(access::RoleCode::LEGAL_ROLES)) {
        qCWarning(lcRiskCardService).noquote()
            << QStringLiteral("法務レビューの権限がないため保存しません: %1 / %2 (%3)")
                   .arg(case_id, check_id, s->login_id);
        return false;
    }
    return save_legal_review(case_id, check_id, verdict, legal_comment, access::get_current_user());
}

// Uses the folder stored on the case when it is not blank, and returns it exactly as stored, so it
// may be relative. An unknown case, a blank folder or a failed read leads to the default under
// "cases"; an empty case id gives "cases" itself.
QString evidence_case_folder(const QString& case_id) {
    if (!case_id.isEmpty()) {
        try {
            auto session = SessionLocal();
            const auto rows = select_records<Case>(
                session->db(), QStringLiteral("WHERE case_id = ? LIMIT 1"), case_id);
            if (!rows.empty() && !rows.front().folder_path.trimmed().isEmpty())
                return rows.front().folder_path;
        } catch (const std::exception& e) {
            qCDebug(lcRiskCardService).noquote()
                << QStringLiteral("案件フォルダを読めません: %1\n%2")
                       .arg(case_id, util::error_text(e));
        }
    }
    const QString cases = QDir::current().absoluteFilePath(QStringLiteral("cases"));
    return case_id.isEmpty() ? cases
                             : QDir(cases).filePath(intake::sanitize_filename(case_id, 120));
}

QString evidence_folder_name(const QString& check_id) {
    // sanitize_filename maps the separators and strips trailing dots, so "." and ".." become "_".
    return intake::sanitize_filename(check_id, 120);
}

QString evidence_absolute_path(const QString& stored_path) {
    // Without this return, empty text would resolve to the working directory. An absolute path is
    // only cleaned, while "cases/A/../B/x.pdf" becomes "cases/B/x.pdf" under the working
    // directory.
    if (stored_path.isEmpty()) return {};
    return QDir::cleanPath(QDir::current().absoluteFilePath(stored_path));
}

// Checks the input, creates the target folder, confirms where it really lies, looks for an
// identical earlier copy and only then copies. Failures, including standard exceptions, come back
// as a message in error, so callers test ok.
EvidenceCopyResult copy_evidence_file(const QString& case_id, const QString& check_id,
                                      const QString& source_path) {
    EvidenceCopyResult out;
    auto fail = [&](const QString& why) {
        qCWarning(lcRiskCardService).noquote()
            << QStringLiteral("証憑ファイルコピー失敗: %1").arg(source_path);
        out.error = why;
        return out;
    };
    // The check id names the target folder, so an empty one is refused before the disk is touched.
    if (check_id.isEmpty()) return fail(QStringLiteral("チェック項目が特定できません。"));
    const QFileInfo src(source_path);
    if (!src.isFile() || !src.isReadable())
        return fail(
            QStringLiteral("ファイルが見つからないか、読み込めません: %1").arg(src.fileName()));
    try {
        const QString evidence_root =
            QDir(evidence_case_folder(case_id)).filePath(QStringLiteral("evidence"));
        const QString target_dir = QDir(evidence_root).filePath(evidence_folder_name(check_id));
        // The folder has to exist before the next step, because canonicalFilePath returns empty
        // text for a missing path.
        if (!QDir().mkpath(target_dir))
            return fail(QStringLiteral("証憑フォルダを作成できません。"));
        // A link planted in the case folder must not carry the copy elsewhere.
        const QString root_real = QFileInfo(evidence_root).canonicalFilePath();
        const QString dir_real = QFileInfo(target_dir).canonicalFilePath();
        // The added slash makes this a test on whole folder names: with root "/c/evidence",
        // "/c/evidence2/x" does not match, but "/c/evidence/x" does.
        if (root_real.isEmpty() || !dir_real.startsWith(root_real + QLatin1Char('/'))) {
            qCWarning(lcRiskCardService).noquote()
                << QStringLiteral("証憑フォルダが evidence の外を指しています: %1").arg(target_dir);
            return fail(QStringLiteral("証憑フォルダが不正です。"));
        }
        // The same file chosen again keeps its earlier copy rather than piling up duplicates.
        QString source_hash;
        // Symbolic links are left out, so a link is not accepted as the earlier copy.
        const auto existing = QDir(target_dir).entryInfoList(QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo& f : existing) {
            // Files of different size cannot be equal, so this cheap test avoids most hashing. The
            // source is hashed at most once, when the first file of equal size turns up.
            if (f.size() != src.size()) continue;
            if (source_hash.isEmpty()) source_hash = intake::compute_sha256(source_path);
            if (intake::compute_sha256(f.filePath()) == source_hash) {
                out.ok = true;
                out.path = QDir(target_dir).filePath(f.fileName());
                return out;
            }
        }
        // ok is set only after the copy has returned, so an exception here cannot leave a result
        // marked as successful.
        out.path = intake::copy_file_hashed(source_path, target_dir).stored_path;
        out.ok = true;
        return out;
    } catch (const std::exception& e) {
        qCWarning(lcRiskCardService).noquote() << util::error_text(e);
        return fail(QStringLiteral("ファイルをコピーできませんでした。"));
    }
}

}  // namespace varrow::engine
