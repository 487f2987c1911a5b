/*
 * Builds the admin form for approval routes and keeps it in step with a RouteSettingsModel, which
 * holds the choices. Picking a mode or flow writes its code to the model, then _sync_route_ui gets
 * a view from the model and render copies the state back into the widgets. The rendering_ flag,
 * raised while code changes the widgets, stops their signals from reaching the model as if the
 * user had clicked. The constructor leaves the form without stored values, so _refresh_route has
 * to run before it shows any.
 */
#include "ui/admin/route_settings_tab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/admin/admin_guard.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/wheel_guard.h"

namespace varrow::ui {

using access::ApprovalFlowType;
using access::ApproverAssignMode;
using access::OperationMode;

RouteSettingsTab::RouteSettingsTab(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("route_tab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 12);
    auto* heading = new QLabel(QStringLiteral("承認経路設定"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(12);
    heading->setFont(f);
    col->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    col->addLayout(grid);
    int row = 0;
    // Adds one captioned set of radio buttons, a row per choice, and files each button under its
    // code. The caption sits beside the first choice because row has not moved yet: the two modes
    // take rows 0 and 1, so the flow caption lands on row 2 and the four flows fill rows 2 to 5.
    auto radios = [&](const QString& label, QMap<QString, QRadioButton*>& into,
                      const std::vector<std::pair<QString, QString>>& choices, const char* prefix,
                      auto on_pick) {
        grid->addWidget(new QLabel(label, this), row, 0, Qt::AlignTop);
        // The radio buttons share one parent widget, and Qt makes such siblings exclusive among
        // themselves. A separate group per set is what lets a mode, a flow and an assignment be
        // checked at the same time.
        auto* group = new QButtonGroup(this);
        for (const auto& [code, text] : choices) {
            auto* r = new QRadioButton(text, this);
            r->setObjectName(QString::fromLatin1(prefix) + code);
            group->addButton(r);
            into.insert(code, r);
            grid->addWidget(r, row++, 1);
            // toggled fires for the button going off as well as for the one coming on, so the test
            // of on picks out the new choice. code and on_pick are copied because the connection
            // outlives this constructor and its locals.
            connect(r, &QRadioButton::toggled, this, [this, code, on_pick](bool on) {
                if (on && !rendering_) on_pick(code);
            });
        }
    };
    radios(QStringLiteral("運用モード:"), modes_,
           {{OperationMode::STANDARD, QStringLiteral("分業運用（法務担当 + 法務責任者）")},
            {OperationMode::SINGLE_LEGAL, QStringLiteral("一人法務（法務責任者のみ）")}},
           "route_mode_", [this](const QString& c) {
               // The model has to take the new mode before the sync, because render reads the
               // mode, flow and assignment back from it and would otherwise check the old button
               // again.
               model_.set_mode(c);
               _sync_route_ui();
           });
    radios(QStringLiteral("承認フロー:"), flows_,
           {{ApprovalFlowType::FULL, QStringLiteral("法務担当 → 法務責任者 → 決裁者（標準）")},
            {ApprovalFlowType::SKIP_MANAGER,
             QStringLiteral("法務担当 → 決裁者（法務責任者スキップ）")},
            {ApprovalFlowType::MANAGER_ONLY, QStringLiteral("法務責任者 → 決裁者（一人法務向け）")},
            {ApprovalFlowType::NO_APPROVAL, QStringLiteral("決裁者なし（法務責任者で完結）")}},
           "route_flow_", [this](const QString& c) {
               model_.set_flow(c);
               _sync_route_ui();
           });

    grid->addWidget(new QLabel(QStringLiteral("決裁回付先:"), this), row, 0, Qt::AlignTop);
    auto* assign_group = new QButtonGroup(this);
    auto* manual =
        new QRadioButton(QStringLiteral("手動選択（法務責任者が回付時に指定）"), this);
    manual->setObjectName(QStringLiteral("route_assign_manual"));
    auto* fixed = new QRadioButton(QStringLiteral("固定:"), this);
    fixed->setObjectName(QStringLiteral("route_assign_fixed"));
    assign_group->addButton(manual);
    assign_group->addButton(fixed);
    assigns_.insert(ApproverAssignMode::MANUAL, manual);
    assigns_.insert(ApproverAssignMode::FIXED, fixed);
    grid->addWidget(manual, row++, 1);
    // A nested layout puts the radio button and its drop-down in one grid cell. Exclusivity with
    // the manual button comes from assign_group, not from the layout.
    auto* fixed_row = new QHBoxLayout();
    fixed_row->addWidget(fixed);
    approver_ = new QComboBox(this);
    approver_->setObjectName(QStringLiteral("route_approver"));
    approver_->setEditable(false);
    approver_->setMinimumWidth(240);
    ignore_wheel_unless_focused(approver_);
    fixed_row->addWidget(approver_);
    fixed_row->addStretch(1);
    grid->addLayout(fixed_row, row++, 1);
    // Unlike a mode or flow change, an assignment change is stored without a sync. The drop-down
    // therefore stays as it is under either assignment; render enables it from view.assign_enabled
    // alone.
    for (const QString& code : ApproverAssignMode::ALL)
        connect(assigns_.value(code), &QRadioButton::toggled, this, [this, code](bool on) {
            if (on && !rendering_) model_.set_assign(code);
        });
    connect(approver_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!rendering_) model_.set_approver_index(i);
    });

    require_ = new QCheckBox(QStringLiteral("法務責任者の承認を必須とする（内部統制）"), this);
    require_->setObjectName(QStringLiteral("route_require_manager"));
    connect(require_, &QCheckBox::toggled, this, [this](bool on) {
        if (!rendering_) model_.set_require(on);
    });
    grid->addWidget(require_, row++, 1);
    grid->setColumnStretch(2, 1);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("route_error"));
    // With plain text, a message containing characters such as < is shown as written instead of
    // being taken for markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setMaximumWidth(500);
    error_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    col->addWidget(error_);
    last_update_ = new QLabel(this);
    last_update_->setObjectName(QStringLiteral("route_last_update"));
    last_update_->setTextFormat(Qt::PlainText);
    last_update_->setStyleSheet(QStringLiteral("color: gray;"));
    col->addWidget(last_update_);

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("route_save"));
    auto* reset = new QPushButton(QStringLiteral("リセット"), this);
    reset->setObjectName(QStringLiteral("route_reset"));
    buttons->addWidget(save);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(1);
    connect(save, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("承認経路設定の保存に失敗しました"),
                    [this] { _on_save_route(); });
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("承認経路設定の読み込みに失敗しました"),
                    [this] { _refresh_route(); });
    });
}

QString RouteSettingsTab::error_text() const { return error_->text(); }
QString RouteSettingsTab::last_update_text() const { return last_update_->text(); }

// Loads the settings and redraws the form. The drop-down must have its rows before render sets the
// current index, since an index with no row behind it would leave the box without a selection.
void RouteSettingsTab::_refresh_route() {
    model_.load(app_.cfg());
    // clear() and the first addItem() both move the current index, to -1 and then to 0. Without
    // the flag those moves would reach set_approver_index and replace the approver that was just
    // loaded.
    rendering_ = true;
    approver_->clear();
    // Rows follow the order of model_.approvers(), because the box and the model exchange the
    // choice as a row number.
    for (const ApproverChoice& a : model_.approvers()) approver_->addItem(a.text, a.user_id);
    rendering_ = false;
    last_update_->setText(model_.last_update_line());
    _sync_route_ui();
}

void RouteSettingsTab::_sync_route_ui() { render(model_.sync()); }

// Copies the model into the widgets: choices come from model_, enabled states from view. It also
// clears the error line, so a message from a failed save goes away at the next mode or flow
// change.
void RouteSettingsTab::render(const RouteSettingsModel::View& view) {
    rendering_ = true;
    // Checks the button whose code matches; its group then unchecks the previous one. With no
    // code, or one that has no button, the set stays as it was.
    auto pick = [](const QMap<QString, QRadioButton*>& radios, const std::optional<QString>& code) {
        for (auto it = radios.constBegin(); it != radios.constEnd(); ++it)
            if (code && it.key() == *code) it.value()->setChecked(true);
    };
    pick(modes_, model_.mode());
    pick(flows_, model_.flow());
    pick(assigns_, model_.assign());
    for (auto it = flows_.constBegin(); it != flows_.constEnd(); ++it)
        it.value()->setEnabled(view.enabled_flows.contains(it.key()));
    for (QRadioButton* r : assigns_) r->setEnabled(view.assign_enabled);
    approver_->setEnabled(view.assign_enabled);
    approver_->setCurrentIndex(model_.approver_index());
    require_->setEnabled(view.require_enabled);
    require_->setChecked(model_.require_legal_manager());
    error_->clear();
    rendering_ = false;
}

void RouteSettingsTab::_on_save_route() {
    error_->clear();
    // A refused save returns before any reload, so the user's choices stay on the form beside the
    // error text.
    const RouteSaveResult r = model_.save(app_.cfg());
    if (!r.saved) {
        error_->setText(r.error);
        return;
    }
    // The form may be destroyed while the notice is open, so self is tested before any member is
    // used again.
    QPointer<RouteSettingsTab> self(this);
    show_info(this, QStringLiteral("完了"), route_texts::SAVED);
    if (self) _refresh_route();
}

}  // namespace varrow::ui
