/*
 * Each code is defined once as a QString, and the lists and label maps are then built from those
 * same constants, so the spelling is kept in one place. The single codes must stay above the lists
 * and maps, because these copy their values during initialization. The lists keep a fixed order
 * and suit validity checks or choices; the maps turn a stored code into display text.
 */
#pragma once
// The codes that the contract-file ledger (`case_contract_files`) stores in `storage_status`,
// `kind` and `role`, with the labels of the first two groups.
#include <QMap>
#include <QString>
#include <QStringList>

namespace varrow::engine::contract_file_constants {

// These texts are what the database rows hold, so changing one orphans existing rows. migrate_db
// also writes 'present' and 'logical_only' as SQL literals, which have to be changed together with
// these constants.
inline const QString STORAGE_PRESENT = QStringLiteral("present");
inline const QString STORAGE_LOGICAL_ONLY = QStringLiteral("logical_only");
inline const QString STORAGE_MISSING = QStringLiteral("missing");

inline const QString KIND_INCOMING_DRAFT = QStringLiteral("incoming_draft");
inline const QString KIND_LEGAL_REDLINE = QStringLiteral("legal_redline");
inline const QString KIND_COUNTERPARTY_REDLINE = QStringLiteral("counterparty_redline");
inline const QString KIND_CLEAN_COPY = QStringLiteral("clean_copy");
inline const QString KIND_APPROVAL_ATTACHMENT = QStringLiteral("approval_attachment");
inline const QString KIND_EXECUTED_COPY = QStringLiteral("executed_copy");
inline const QString KIND_REFERENCE_MATERIAL = QStringLiteral("reference_material");
inline const QString KIND_LEGACY_INFERRED = QStringLiteral("legacy_inferred");
inline const QString KIND_INITIAL = QStringLiteral("initial");
inline const QString KIND_REDLINE = QStringLiteral("redline");
inline const QString KIND_RESUBMIT = QStringLiteral("resubmit");

inline const QString ROLE_SALES = QStringLiteral("sales");
inline const QString ROLE_LEGAL = QStringLiteral("legal");
inline const QString ROLE_APPROVER = QStringLiteral("approver");
inline const QString ROLE_AUDIT = QStringLiteral("audit");
inline const QString ROLE_SYSTEM = QStringLiteral("system");
inline const QString ROLE_COUNTERPARTY = QStringLiteral("counterparty");

inline const QStringList STORAGE_STATUS_ALL = {STORAGE_PRESENT, STORAGE_LOGICAL_ONLY,
                                               STORAGE_MISSING};
// A new kind has to be entered here and in KIND_LABEL; nothing ties the two together at compile
// time.
inline const QStringList KIND_ALL = {KIND_INCOMING_DRAFT,
                                     KIND_LEGAL_REDLINE,
                                     KIND_COUNTERPARTY_REDLINE,
                                     KIND_CLEAN_COPY,
                                     KIND_APPROVAL_ATTACHMENT,
                                     KIND_EXECUTED_COPY,
                                     KIND_REFERENCE_MATERIAL,
                                     KIND_LEGACY_INFERRED,
                                     KIND_INITIAL,
                                     KIND_REDLINE,
                                     KIND_RESUBMIT};
inline const QStringList ROLE_ALL = {ROLE_SALES, ROLE_LEGAL,  ROLE_APPROVER,
                                     ROLE_AUDIT, ROLE_SYSTEM, ROLE_COUNTERPARTY};

// A present file has a null label, so nothing is appended for it. QMap::value() gives the same
// null string for an unknown code; use contains() where the two must be told apart.
inline const QMap<QString, QString> STORAGE_STATUS_LABEL = {
    {STORAGE_PRESENT, QString()},
    {STORAGE_LOGICAL_ONLY, QStringLiteral("(履歴由来)")},
    {STORAGE_MISSING, QStringLiteral("(ファイル未検出)")},
};

// QMap iterates in key order, so "approval_attachment" comes before "incoming_draft". Walk
// KIND_ALL and look up labels here when the declared order matters.
inline const QMap<QString, QString> KIND_LABEL = {
    {KIND_INCOMING_DRAFT, QStringLiteral("相手方初回")},
    {KIND_LEGAL_REDLINE, QStringLiteral("法務修正版")},
    {KIND_COUNTERPARTY_REDLINE, QStringLiteral("相手方修正")},
    {KIND_CLEAN_COPY, QStringLiteral("クリーンコピー")},
    {KIND_APPROVAL_ATTACHMENT, QStringLiteral("稟議添付")},
    {KIND_EXECUTED_COPY, QStringLiteral("締結版")},
    {KIND_REFERENCE_MATERIAL, QStringLiteral("参考資料")},
    {KIND_LEGACY_INFERRED, QStringLiteral("legacy")},
    {KIND_INITIAL, QStringLiteral("initial")},
    {KIND_REDLINE, QStringLiteral("redline")},
    {KIND_RESUBMIT, QStringLiteral("resubmit")},
};

}  // namespace varrow::engine::contract_file_constants
