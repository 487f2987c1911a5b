/*
 * Runs one workflow action on a case from a modal form, with the wording and rules in
 * CommonActionModel and the widgets in CommonActionDialog. Changes to the form lead to
 * _validate_form, which packs comment, file and expectation into ActionInputs, asks the service's
 * check about them, and sets the error band, the submit button and the preview. A chosen file and
 * the choice explanation_ok exclude each other, so choosing or clearing a file first adjusts the
 * choices. Submitting checks the session and the form again, runs the action, then reports, calls
 * the completion and closes; a failed run leaves the dialog open for another try.
 */
#include "ui/case/common_action_dialog.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "intake/models.h"
#include "ui/case/dialog_parts.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"
#include "workflow/actions/action_service.h"

Q_LOGGING_CATEGORY(lcCommonAction, "ui.common_action_dialog")

namespace varrow::ui {

namespace wa = workflow::actions;
using intake::Status;

const std::vector<std::pair<QString, QString>>& CommonActionModel::expectation_options() {
    // The order here is the order of the radio buttons. The codes are compared again in
    // expectation_short and, for explanation_ok, in _sync_expectation_with_file, so a code renamed
    // here must be renamed there as well.
    static const std::vector<std::pair<QString, QString>> opts = {
        {QStringLiteral("要修正 (契約書に修正が入る)"), QStringLiteral("must_revise")},
        {QStringLiteral("説明可 (交渉結果の説明で可)"), QStringLiteral("explanation_ok")},
        {QStringLiteral("どちら可"), QStringLiteral("either_ok")}};
    return opts;
}

QString CommonActionModel::expectation_short(const QString& code) {
    if (code == QLatin1String("must_revise")) return QStringLiteral("要修正");
    if (code == QLatin1String("explanation_ok")) return QStringLiteral("説明可");
    if (code == QLatin1String("either_ok")) return QStringLiteral("どちら可");
    // An unknown code comes back unchanged, so the preview shows the raw code rather than a blank.
    return code;
}

QString CommonActionModel::comment_heading(const wa::ActionDefinition& d) {
    return d.requires_comment ? QStringLiteral("コメント *") : QStringLiteral("コメント (任意)");
}

QString CommonActionModel::attachment_heading(const wa::ActionDefinition& d) {
    // An optional file with no allowed kinds gives an empty heading, on which the constructor
    // builds no file row and file_label_ stays null. An optional file with at least one kind falls
    // through to the last return.
    if (d.attachment_rule == wa::AttachmentRule::OPTIONAL && d.allowed_attachment_kinds.isEmpty())
        return {};
    if (d.attachment_rule == wa::AttachmentRule::ALWAYS) return QStringLiteral("添付ファイル *");
    if (d.attachment_rule == wa::AttachmentRule::WHEN_MUST_REVISE)
        return QStringLiteral("添付ファイル (要修正のとき必須)");
    return QStringLiteral("添付ファイル (任意)");
}

wa::ActionInputs CommonActionModel::inputs(const wa::ActionDefinition& d, const QString& comment,
                                           const std::optional<QString>& file,
                                           const QString& expectation) {
    wa::ActionInputs in;
    // Trimmed before the check, so a comment of blanks counts as empty.
    in.comment = comment.trimmed();
    in.attachment_file_path = file;
    // The user is not asked for a kind: the first allowed one is taken, so with kinds A and B the
    // file goes in as A. Without a file, or without allowed kinds, the field keeps its default.
    if (file && !d.allowed_attachment_kinds.isEmpty())
        in.attachment_kind = d.allowed_attachment_kinds.first();
    in.revision_expectation = expectation;
    return in;
}

QStringList CommonActionModel::preview_lines(const wa::ActionDefinition& d,
                                             const std::optional<QString>& file,
                                             const QString& expectation) {
    QStringList out;
    // An action without a next status adds no status line, and the preview then starts with the
    // recipient.
    if (d.next_legacy_status)
        out << QStringLiteral("案件は「") + Status::label(*d.next_legacy_status) +
                   QStringLiteral("」になります");
    out << QStringLiteral("宛先: ") + wa::TargetRole::label(d.target_role);
    // Tied to this one action key, not to a field of the definition; another action that withdraws
    // an approval request needs its own test here.
    if (d.action_key == QLatin1String("legal_manager_withdraw_approval_to_legal"))
        out << QStringLiteral("決裁依頼: 取り下げ");
    if (file) {
        // Must name the same kind that inputs() picks, the first allowed one. For C:/x/a.docx
        // without allowed kinds the line reads "添付: a.docx (ファイル として登録)".
        const QString kind = d.allowed_attachment_kinds.isEmpty()
                                 ? QStringLiteral("ファイル")
                                 : intake::FileKind::label(d.allowed_attachment_kinds.first());
        out << QStringLiteral("添付: ") + QFileInfo(*file).fileName() + QStringLiteral(" (") + kind +
                   QStringLiteral(" として登録)");
    }
    if (!expectation.isEmpty()) out << QStringLiteral("修正期待: ") + expectation_short(expectation);
    return out;
}

QString CommonActionModel::validation_message(const wa::ActionDefinition& d,
                                              const wa::ActionInputs& in) {
    const auto [ok, msg] = wa::_validate_inputs(d, in);
    if (ok) return {};
    // An empty return means valid to _validate_form, so a rejection that carries no message gets a
    // general text instead of an empty one.
    return msg.value_or(QStringLiteral("入力に不備があります。"));
}

QString CommonActionModel::failure_text(const wa::ActionExecutionResult& r) {
    const QString code = r.error_code.value_or(QString());
    // This code is shown as a plain message without the code in brackets, since it tells the user
    // to go another way. Any other code, say X with message m, gives "実行に失敗しました [X]: m".
    if (code == QLatin1String("WORKFLOW_NOT_YET_SUPPORTED"))
        return r.error_message.value_or(
            QStringLiteral("ワークフロー案件は既存ダイアログを使用してください。"));
    return QStringLiteral("実行に失敗しました [") + code + QStringLiteral("]: ") +
           r.error_message.value_or(QString());
}

using case_dialogs::KeyReleaseHook;
using case_dialogs::plain;

CommonActionDialog::CommonActionDialog(QWidget* parent, intake::AppConfig& cfg,
                                       wa::ActionDefinition definition, wa::ActionContext context,
                                       Completion on_complete)
    : QDialog(parent), cfg_(cfg), def_(std::move(definition)), ctx_(std::move(context)),
      on_complete_(std::move(on_complete)) {
    setObjectName(QStringLiteral("CommonActionDialog"));
    // The dialog deletes itself once closed, so whoever opened it must not use its pointer after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(def_.label);
    setWindowModality(Qt::ApplicationModal);
    setFixedWidth(600);
    setMinimumHeight(500);
    auto* box = new QVBoxLayout(this);
    box->addWidget(plain(def_.label, QStringLiteral("font-weight:bold;font-size:13pt;")));
    box->addWidget(plain(QStringLiteral("案件: ") + ctx_.request_id + QStringLiteral("   宛先: ") +
                             wa::TargetRole::label(def_.target_role),
                         QStringLiteral("color:%1;").arg(theme::CLR_MUTED)));
    if (!def_.description.isEmpty()) {
        box->addWidget(case_dialogs::wrapping(def_.description,
                                              QStringLiteral("color:%1;").arg(theme::CLR_MUTED)));
    }
    // For actions without an expectation the group stays null; the methods that use expectation_
    // test for that first.
    if (def_.requires_revision_expectation) {
        box->addWidget(plain(QStringLiteral("修正期待タイプ *"), QStringLiteral("font-weight:bold;")));
        expectation_ = new QButtonGroup(this);
        // An exclusive group would not let the last checked button be unchecked, which
        // _sync_expectation_with_file has to do. The handler below keeps to one choice instead.
        expectation_->setExclusive(false);
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        for (const auto& [label, code] : CommonActionModel::expectation_options()) {
            auto* rb = new QRadioButton(label, row);
            rb->setObjectName(QStringLiteral("exp_") + code);
            rb->setProperty("code", code);
            expectation_->addButton(rb);
            h->addWidget(rb);
        }
        h->addStretch();
        // One choice at a time, and clearing stays possible for the file rule.
        connect(expectation_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
            // Unchecking the others raises buttonToggled again with on false, so a switch from
            // either_ok to must_revise validates once for the button going off and once more for
            // the one going on. The nested calls skip this loop, which ends the recursion.
            if (on)
                for (auto* o : expectation_->buttons())
                    if (o != b) o->setChecked(false);
            _validate_form();
        });
        box->addWidget(row);
    }
    box->addWidget(plain(CommonActionModel::comment_heading(def_), QStringLiteral("font-weight:bold;")));
    comment_ = new QPlainTextEdit;
    comment_->setObjectName(QStringLiteral("action_comment"));
    comment_->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    // Typing is checked on key release. Text set by code raises no key event, which is why
    // set_comment validates by itself.
    comment_->installEventFilter(new KeyReleaseHook(this, [this] { _validate_form(); }));
    box->addWidget(comment_);
    const QString att = CommonActionModel::attachment_heading(def_);
    if (!att.isEmpty()) {
        box->addWidget(plain(att, QStringLiteral("font-weight:bold;")));
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // A long file name gives way in the middle, so its extension stays in view.
        file_label_ = case_dialogs::giving(QStringLiteral("（未選択）"),
                                           QStringLiteral("color:%1;").arg(theme::CLR_MUTED),
                                           Qt::ElideMiddle);
        file_label_->setObjectName(QStringLiteral("action_file_label"));
        h->addWidget(file_label_, 1);
        auto* pick = make_secondary_button(row, QStringLiteral("ファイルを選択..."), [this] { _choose_file(); });
        pick->setObjectName(QStringLiteral("action_pick_file"));
        h->addWidget(pick);
        auto* clear = make_secondary_button(row, QStringLiteral("クリア"), [this] { _clear_file(); });
        clear->setObjectName(QStringLiteral("action_clear_file"));
        h->addWidget(clear);
        box->addWidget(row);
        if (!def_.allowed_attachment_kinds.isEmpty()) {
            QStringList kinds;
            for (const auto& k : def_.allowed_attachment_kinds) kinds << intake::FileKind::label(k);
            box->addWidget(plain(QStringLiteral("種別: ") + kinds.join(QStringLiteral(" / ")),
                                 QStringLiteral("color:%1;").arg(theme::CLR_MUTED)));
        }
    }
    preview_ = case_dialogs::add_preview_box(box, QStringLiteral("action_preview"));
    band_ = case_dialogs::wrapping({}, QStringLiteral("color:%1;").arg(theme::CLR_STATUS_DANGER));
    band_->setObjectName(QStringLiteral("action_error"));
    box->addWidget(band_);
    box->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    submit_ = make_primary_button(this, QStringLiteral("実行"), [this] { _on_submit(); });
    submit_->setObjectName(QStringLiteral("action_submit"));
    auto* cancel = make_secondary_button(this, QStringLiteral("キャンセル"), [this] { close(); });
    cancel->setObjectName(QStringLiteral("action_cancel"));
    buttons->addWidget(submit_);
    buttons->addWidget(cancel);
    box->addLayout(buttons);
    // These two come after all widgets exist, because _validate_form writes to the band, the
    // submit button and the preview without null tests. They also give the first state: an action
    // with a required comment opens with submit disabled.
    _sync_expectation_with_file();
    _validate_form();
    // Sized before the move, as centring needs the final height; the 500 matches the minimum
    // height set above.
    adjustSize();
    move(centred_on(parent, width(), std::max(height(), 500)));
}

QString CommonActionDialog::expectation() const {
    // Empty both when the action asks for no expectation and when nothing is chosen yet; the
    // validation tells the two apart by the definition.
    if (!expectation_) return {};
    for (auto* b : expectation_->buttons())
        if (b->isChecked()) return b->property("code").toString();
    return {};
}

void CommonActionDialog::set_comment(const QString& text) {
    comment_->setPlainText(text);
    _validate_form();
}

void CommonActionDialog::set_expectation(const QString& code) {
    if (!expectation_) return;
    // Checking the button raises buttonToggled, whose handler clears the others and validates, so
    // no call is needed here. An unknown code changes nothing.
    for (auto* b : expectation_->buttons())
        if (b->property("code").toString() == code) b->setChecked(true);
}

bool CommonActionDialog::expectation_enabled(const QString& code) const {
    if (!expectation_) return false;
    for (auto* b : expectation_->buttons())
        if (b->property("code").toString() == code) return b->isEnabled();
    return false;
}

void CommonActionDialog::choose_file(const QString& path) {
    // An empty path keeps the file chosen before.
    if (path.isEmpty()) return;
    file_ = path;
    if (file_label_) {
        file_label_->setText(QFileInfo(path).fileName());
        file_label_->setStyleSheet(QStringLiteral("color:%1;").arg(theme::CLR_TEXT));
    }
    // The choices are adjusted before validating, so that the check sees the expectation that is
    // left after explanation_ok was dropped.
    _sync_expectation_with_file();
    _validate_form();
}

void CommonActionDialog::_choose_file() {
    try {
        choose_file(prompter().pick_open_file(this, QStringLiteral("添付ファイルを選択"), QString(),
                                              QStringLiteral("Word Document (*.docx);;すべて (*.*)")));
    } catch (const std::exception& e) {
        band_->setText(util::error_text(e));
    }
}

void CommonActionDialog::_clear_file() {
    file_.reset();
    if (file_label_) {
        file_label_->setText(QStringLiteral("（未選択）"));
        file_label_->setStyleSheet(QStringLiteral("color:%1;").arg(theme::CLR_MUTED));
    }
    _sync_expectation_with_file();
    _validate_form();
}

void CommonActionDialog::_sync_expectation_with_file() {
    if (!expectation_) return;
    for (auto* b : expectation_->buttons()) {
        // With a file, explanation_ok is unchecked and then disabled; clearing the file enables it
        // again but does not restore the choice. The other options are left alone.
        if (b->property("code").toString() != QLatin1String("explanation_ok")) continue;
        if (file_ && b->isChecked()) b->setChecked(false);
        b->setEnabled(!file_);
    }
}

bool CommonActionDialog::_validate_form() {
    // Works from the live widgets each time and stores nothing, so the result can't lag behind the
    // form. The band, the button and the return value all come from the one message: empty means
    // submit is enabled.
    const QString msg = CommonActionModel::validation_message(
        def_, CommonActionModel::inputs(def_, comment_ ? comment_->toPlainText() : QString(), file_,
                                        expectation()));
    band_->setText(msg);
    submit_->setEnabled(msg.isEmpty());
    _update_preview();
    return msg.isEmpty();
}

void CommonActionDialog::_update_preview() {
    preview_->setText(CommonActionModel::preview_lines(def_, file_, expectation()).join('\n'));
}

QString CommonActionDialog::error_text() const { return band_->text(); }
QString CommonActionDialog::preview_text() const { return preview_->text(); }
bool CommonActionDialog::submit_enabled() const { return submit_->isEnabled(); }

void CommonActionDialog::_on_submit() {
    // The session is tested first, before anything else is read or run; holds_or_warn tells the
    // user itself when the answer is no.
    if (!session_.holds_or_warn(this)) return;
    if (!_validate_form()) return;
    const auto in = CommonActionModel::inputs(def_, comment_->toPlainText(), file_, expectation());
    // Disabled during the run so that a second click can't start the action twice. Both failure
    // paths enable it again; after success it stays disabled until the dialog closes.
    submit_->setEnabled(false);
    wa::ActionExecutionResult r;
    try {
        r = wa::execute_action(cfg_, def_, ctx_, in);
    } catch (const std::exception& e) {
        band_->setText(QStringLiteral("実行に失敗しました: ") + util::error_text(e));
        submit_->setEnabled(true);
        return;
    }
    // A refusal by the service arrives as a result, not as an exception, and keeps the form filled
    // in for a new try.
    if (!r.ok) {
        band_->setText(CommonActionModel::failure_text(r));
        submit_->setEnabled(true);
        return;
    }
    show_info(this, QStringLiteral("完了"),
              def_.label + QStringLiteral("を実行しました。\n状態: ") + Status::label(r.old_status) +
                  QStringLiteral(" → ") + Status::label(r.new_status));
    // The action has already been carried out at this point, so an exception from the completion
    // is logged and not shown as a failed run. The dialog closes either way.
    try {
        if (on_complete_) on_complete_(r);
    } catch (const std::exception& e) {
        qCWarning(lcCommonAction).noquote() << "completion failed: " << util::error_text(e);
    }
    close();
}

}  // namespace varrow::ui
