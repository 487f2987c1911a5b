/*
 * Builds the popup from the caller's Args and carries out its two open buttons. show() stacks the
 * next-action band, the file row and the comment section, then hands the column to open_popup. The
 * buttons work on copies of the file record, request id and folder path, because the popup lives
 * on after show() returns. Both actions run their checks before giving a path to the desktop
 * services, and each refusal ends in an error box. File openings and refused permissions also go
 * to the audit log through log_event.
 */
#include "ui/shell/sales_action_dialog.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "access/area_access.h"
#include "access/auth.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/folder_manager.h"
#include "intake/strings.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/theme.h"
#include "ui/shell/wrap_label.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcSalesAction, "ui.dialogs")

namespace varrow::ui {

using intake::S;

namespace {

const QString NO_PERMISSION = QStringLiteral("このファイルを開く権限がありません。");
const QString NO_STORED_FILE =
    QStringLiteral("ファイルの保存先を確認できません。管理者に確認してください。");
const QString NO_RETURN_FOLDER = QStringLiteral("返却フォルダがまだありません。");
const QString RETURN_FOLDER_FAILED = QStringLiteral("返却フォルダを開けませんでした。");
const QString GREY = QStringLiteral("gray");

// The colour goes into the style sheet as it stands, so it must be one Qt's style sheets
// understand: "gray" gives "color: gray;".
QString colour_css(const QString& colour) { return QStringLiteral("color: %1;").arg(colour); }

// A secondary record of the popup; its failure never stops the popup.
void log_event(const App* app, const QString& event, const util::Json& detail) {
    // The configuration comes from the App, so without one there is nowhere to write the record.
    if (!app) return;
    const access::UserSession* s = access::current_session_ptr();
    // Stays empty when nobody is logged in; the event is then recorded without a user.
    std::optional<qint64> user_id;
    if (s) user_id = s->user_id;
    try {
        access::AuthAuditRepo::log_simple(const_cast<App*>(app)->cfg(), user_id, event, detail);
    } catch (const std::exception& e) {
        qCDebug(lcSalesAction).noquote()
            << QStringLiteral("%1 の記録に失敗: %2").arg(event, util::error_text(e));
    }
}

}  // namespace

QString SalesActionDialog::file_name_text(const intake::FileRecord& file) {
    if (file.version > 0) return file.original_name + QStringLiteral(" v%1").arg(file.version);
    return file.original_name;
}

void SalesActionDialog::open_active_file(QWidget* parent, const intake::FileRecord& file,
                                         const QString& request_id) {
    // The order matters: permission, then the stored file, then the opening, then the record. With
    // permission first, a user who may not see the area gets the same refusal whether or not the
    // file still exists.
    const App* app = find_app(parent);
    const access::UserSession* s = access::current_session_ptr();
    bool allowed = false;
    try {
        // Whether the file is the user's own upload is worked out first, because can_view_area
        // weighs it together with the roles, the file's area and the administrator flag.
        const bool own = access::is_own_upload(
            file.uploaded_by, access::file_uploader_id(file), access::get_current_user(),
            s ? std::optional<qint64>(s->user_id) : std::nullopt);
        allowed = access::can_view_area(access::session_role_codes(s), file.area,
                                        access::session_is_system_admin(s), own);
    } catch (const std::exception& e) {
        // A check that throws counts as a refusal. The user sees the same text as for a denied
        // file, but the cause goes to the application log and no FILE_OPEN_DENIED event is
        // written.
        qCWarning(lcSalesAction).noquote()
            << QStringLiteral("閲覧権限の確認に失敗: ") + util::error_text(e);
        show_error(parent, NO_PERMISSION);
        return;
    }
    if (!allowed) {
        show_error(parent, NO_PERMISSION);
        // Written even without a session, unlike FILE_OPENED below. The file id and area are
        // included so that the refusal can be traced to the rule that caused it.
        log_event(app, access::AuthEvent::FILE_OPEN_DENIED,
                  util::Json{{"request_id", request_id.toStdString()},
                             {"file_id", file.id},
                             {"area", file.area.toStdString()},
                             {"filename", file.original_name.toStdString()},
                             {"role", "requester"}});
        return;
    }
    // isFile() is false for a missing path and also for a directory, so a record that points at a
    // folder stops here instead of opening it.
    if (file.stored_path.isEmpty() || !QFileInfo(file.stored_path).isFile()) {
        show_error(parent, NO_STORED_FILE);
        return;
    }
    // The file can pass the check above and still fail to open; the user then gets the same
    // message as for a missing file.
    if (!desktop_services().open_path(file.stored_path)) {
        show_error(parent, NO_STORED_FILE);
        return;
    }
    // Reached only after open_path has reported success, so a FILE_OPENED event never stands for a
    // failed attempt.
    if (s)
        log_event(app, access::AuthEvent::FILE_OPENED,
                  util::Json{{"request_id", request_id.toStdString()},
                             {"filename", file.original_name.toStdString()},
                             {"role", "requester"}});
}

void SalesActionDialog::open_return_folder(QWidget* parent, const QString& folder_path) {
    // Only the return area: the case folder also holds 10_Legal_Working, hidden from requesters.
    const QString path = intake::get_area_path(folder_path, intake::AREA_LEGAL_RETURN);
    // folder_path is tested as well as path, because path has the area added to it and so need not
    // be empty when folder_path is. A case whose return area has not been created yet also ends
    // here, with a message that says so.
    if (folder_path.isEmpty() || !QFileInfo(path).isDir()) {
        show_error(parent, NO_RETURN_FOLDER);
        return;
    }
    // A folder named by stored data opens only inside a storage root.
    App* app = find_app(parent);
    // Without an App there is no configuration to compare the path with, so the folder stays
    // closed. The path is named in the log only; the box shows the general failure text.
    if (!app || !intake::is_inside_storage_root(app->cfg(), path)) {
        qCWarning(lcSalesAction).noquote()
            << QStringLiteral("保存先ルートの外のフォルダは開きません: ") + path;
        show_error(parent, RETURN_FOLDER_FAILED);
        return;
    }
    if (!desktop_services().open_path(path)) show_error(parent, RETURN_FOLDER_FAILED);
}

QDialog* SalesActionDialog::show(QWidget* parent, const Args& args) {
    QDialog* dlg = make_popup(parent, QStringLiteral("sales_action_dialog"),
                              S::SALES_ACTION_DIALOG_TITLE, 520, 380);

    auto* col = new QVBoxLayout(dlg);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(20, 16, 20, 8);
    body->setSpacing(0);
    col->addLayout(body, 1);

    auto* title = new QLabel(S::SALES_ACTION_DIALOG_TITLE, dlg);
    title->setFont(theme::default_font(13, true));
    body->addWidget(title);
    body->addSpacing(8);

    auto* band = new QFrame(dlg);
    band->setObjectName(QStringLiteral("next_action_band"));
    // The selector ties the background to this one frame; a rule without it would be inherited by
    // the label inside. It must stay equal to the object name set above.
    band->setStyleSheet(
        QStringLiteral("#next_action_band { background: %1; }").arg(theme::CLR_STATUS_OK_BG));
    auto* band_row = new QVBoxLayout(band);
    band_row->setContentsMargins(12, 10, 12, 10);
    auto* next = new QLabel(args.next_action_msg, band);
    next->setObjectName(QStringLiteral("next_action_msg"));
    next->setFont(theme::default_font(11, true));
    next->setWordWrap(true);
    next->setMaximumWidth(460);
    next->setStyleSheet(colour_css(args.next_action_color));
    band_row->addWidget(next);
    body->addWidget(band);
    body->addSpacing(12);

    auto* files = new QGroupBox(S::SALES_LABEL_ACTIVE_FILE, dlg);
    auto* file_row = new QHBoxLayout(files);
    file_row->setContentsMargins(8, 8, 8, 8);
    file_row->setSpacing(0);
    if (args.active_file) {
        // A copy, not a reference: the click handler keeps it, and args belongs to the caller.
        const intake::FileRecord file = *args.active_file;
        // A stored name of any length gives way in the middle, so its extension and version
        // stay in view beside "開く".
        auto* name = new GiveWayLabel(Qt::ElideMiddle, files);
        name->setText(file_name_text(file));
        name->setObjectName(QStringLiteral("active_file_name"));
        name->setFont(theme::default_font(10, true));
        auto* kind =
            new QLabel(QStringLiteral("  （%1）").arg(intake::FileKind::label(file.kind)), files);
        kind->setObjectName(QStringLiteral("active_file_kind"));
        kind->setStyleSheet(colour_css(theme::CLR_MUTED));
        auto* open = new QPushButton(S::DETAIL_BTN_OPEN_FILE, files);
        open->setObjectName(QStringLiteral("open_active_file"));
        const QString request_id = args.request_id;
        // dlg is the connection's context, so the handler goes away with the popup. The action
        // gets parent instead, which makes its error boxes belong to the screen beneath rather
        // than to the popup.
        QObject::connect(open, &QPushButton::clicked, dlg, [parent, file, request_id] {
            open_active_file(parent, file, request_id);
        });
        file_row->addWidget(name);
        file_row->addWidget(kind);
        file_row->addSpacing(10);
        file_row->addWidget(open);
    } else {
        auto* none = new QLabel(S::SALES_LABEL_NO_FILE, files);
        none->setObjectName(QStringLiteral("active_file_none"));
        none->setStyleSheet(colour_css(GREY));
        file_row->addWidget(none);
    }
    // Takes the spare width in both cases, keeping the row's contents together on the left.
    file_row->addStretch(1);
    body->addWidget(files);
    body->addSpacing(10);

    auto* notes = new QGroupBox(QStringLiteral("参考：法務コメント"), dlg);
    auto* note_col = new QVBoxLayout(notes);
    note_col->setContentsMargins(8, 8, 8, 8);
    note_col->setSpacing(2);
    const auto& note = args.latest_note;
    int note_stretch = 0;  // the comment section takes the room left when it scrolls
    // A note with an empty body is treated like no note at all, so its date and author are not
    // shown either.
    if (note && !note->body.isEmpty()) {
        // Date and author share one label, so a note without a date shows its text without the
        // author.
        if (note->created_at) {
            auto* when = new GiveWayLabel(Qt::ElideRight, notes);
            when->setText(note->created_at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) + "  " +
                          note->author);
            when->setObjectName(QStringLiteral("note_header"));
            when->setFont(theme::default_font(9));
            when->setStyleSheet(colour_css(GREY));
            note_col->addWidget(when);
        }
        // A long comment scrolls inside the fixed popup; a pasted address breaks in the word.
        auto* text = new WrapLabel(nullptr, 460);
        // Without this Qt guesses the format from the text, and a comment that looks like markup
        // would be rendered instead of shown as typed.
        text->setTextFormat(Qt::PlainText);
        text->setText(note->body);
        text->setObjectName(QStringLiteral("note_body"));
        text->setStyleSheet(colour_css(theme::CLR_MUTED));
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* scroll = new QScrollArea(notes);
        scroll->setObjectName(QStringLiteral("note_scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // Makes the label follow the width of the view, so the text wraps there. This has to go
        // together with the horizontal bar being off, as text wider than the view could not be
        // reached.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(text);
        note_col->addWidget(scroll, 1);
        note_stretch = 1;
    } else {
        auto* none = new QLabel(S::SALES_ACTION_NO_NOTES, notes);
        none->setObjectName(QStringLiteral("note_none"));
        none->setStyleSheet(colour_css(GREY));
        note_col->addWidget(none);
    }
    body->addWidget(notes, note_stretch);
    body->addSpacing(4);
    // Exactly one item takes the spare height. With a comment it is the section, through
    // note_stretch 1; without one it is this stretch, which keeps the sections at the top. If both
    // were present they would share the room and the comment would get less of it.
    if (!note_stretch) body->addStretch(1);

    auto* folder = new QPushButton(S::SALES_BTN_OPEN_RETURN_FOLDER, dlg);
    folder->setObjectName(QStringLiteral("open_return_folder"));
    const QString folder_path = args.folder_path;
    QObject::connect(folder, &QPushButton::clicked, dlg,
                     [parent, folder_path] { open_return_folder(parent, folder_path); });
    // The return-folder button has not been put in a layout here; it is handed over with col,
    // below the finished body. Opening comes last, when the contents and connections are complete.
    open_popup(dlg, col, parent, folder, QStringLiteral("sales_action_close"), 8,
               QMargins(20, 4, 20, 16));
    return dlg;
}

}  // namespace varrow::ui
