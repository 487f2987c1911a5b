#pragma once
// What the new-request form hands to registration, and what registration gives back.
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "intake/models.h"

namespace varrow::intake {

struct IntakeRequest {
    QString type_key;    // stored as the request's contract_type
    QString type_label;  // used only for the case folder's name
    QString title;
    QString counterparty;
    QString dept;
    QString note;
    std::optional<QDate> external_deadline;
    bool is_sensitive = false;
    bool has_dpa = false;
    // Full paths of the files to copy, in the order the user added them.
    QStringList attached_files;
    // Checklist item key -> ticked as submitted.
    QMap<QString, bool> checklist_inputs;
};

struct IntakeResult {
    QString request_id;
    QString folder_path;
    // One per copied file, in attachment order, as built before insertion (id and version 0).
    std::vector<FileRecord> stored_files;
};

}  // namespace varrow::intake
