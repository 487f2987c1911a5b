/*
 * Builds the detail screen of one request: a scrolling left pane with a fixed footer, and a
 * context pane on the right. The constructor resolves the role, loads the request with its files,
 * history and unread list, builds the layout for that role, then checks the folder and clears the
 * unread flag. Sections are added to a two-column grid through a running row number, while their
 * buttons mostly go to the footer. Two file lists are kept, the full one for finding a file and
 * judging rights and the filtered one for display. Changes to the read state end in rebuild(),
 * which asks the app for the screen again.
 */
#include "ui/case/detail_frame.h"
#include "ui/case/file_row_widget.h"

#include <QButtonGroup>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <functional>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "access/area_access.h"
#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/decision_memo/service.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "intake/snapshot.h"
#include "intake/strings.h"
#include "ui/case/action_footer_model.h"
#include "ui/case/case_services.h"
#include "ui/case/detail_frame_sections.h"
#include "ui/case/detail_labels.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/cell_text.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/clock.h"
#include "ui/shell/flat_splitter.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/prompter.h"
#include "ui/shell/saving_overlay.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "ui/shell/widgets.h"
#include "ui/shell/workflow_badge.h"
#include "ui/shell/wrap_label.h"
#include "util/errors.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_runtime_service.h"

Q_LOGGING_CATEGORY(lcDetail, "ui.detail_frame")

namespace varrow::ui {

using intake::FileRecord;
using intake::S;
using intake::Status;

using detail_labels::add_badge_if_missing;
using detail_labels::plain;
using detail_labels::separator;
using detail_labels::styled;

namespace {

const QString ROLE_SALES = QStringLiteral("sales");
const QString ROLE_LEGAL = QStringLiteral("legal");
const QString ROLE_LM = QStringLiteral("legal_manager");
const QString ROLE_APPROVER = QStringLiteral("approver");
// One text for a path that is unknown, a file that is missing and an opening that failed; the
// details go to the log where there are any.
const QString STORAGE_ERROR =
    QStringLiteral("ファイルの保存先を確認できません。管理者に確認してください。");

// The status history: as tall as its rows, at most eight at once. Past eight rows it has a
// vertical scroll bar of its own and opens at the newest row (D84); with eight or fewer it has
// none. The height is taken from the rows as laid out, once the view has its font and style.
class HistoryList : public QTreeWidget {
  public:
    static constexpr int MAX_VISIBLE = 8;
    // Both hints give the same height. Together with the fixed vertical size policy set in
    // _build_status_history_section, this makes the layout give the list the height of its rows,
    // no more and no less.
    QSize sizeHint() const override {
        QSize s = QTreeWidget::sizeHint();
        s.setHeight(rows_height());
        return s;
    }
    QSize minimumSizeHint() const override {
        QSize s = QTreeWidget::minimumSizeHint();
        s.setHeight(rows_height());
        return s;
    }
    // Header, up to eight rows and the frame. With 12 rows of 20 pixels, a header of 24 and a
    // frame of 1 that is 24 + 160 + 2 = 186. A row Qt can't measure reports a negative hint and is
    // counted as one pixel, so it can't shrink the sum.
    int rows_height() const {
        const int n = std::min(MAX_VISIBLE, topLevelItemCount());
        int h = header()->isHidden() ? 0 : header()->sizeHint().height();
        for (int i = 0; i < n; ++i) h += std::max(sizeHintForRow(i), 1);
        return h + 2 * frameWidth();
    }
    // Called once the rows are in: the scroll bar shows only when some rows lie beyond eight.
    void rows_added() {
        // Counts the items already in the tree, so it has to run after they are added: eight rows
        // leave the bar off, nine turn it on.
        setVerticalScrollBarPolicy(topLevelItemCount() > MAX_VISIBLE ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
    }

  protected:
    void changeEvent(QEvent* e) override {
        QTreeWidget::changeEvent(e);
        // The row height depends on font and style, so the layout must ask for the hints again, or
        // the list would keep the height of the old font.
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) updateGeometry();
    }
    // Opened at the newest row: the first time the list has its height, it goes to the bottom.
    void resizeEvent(QResizeEvent* e) override {
        QTreeWidget::resizeEvent(e);
        // Waits for a real height, because scrolling to the bottom of a list without one has no
        // effect that lasts. The flag makes it happen once; later resizes leave the user's scroll
        // position alone.
        if (!at_newest_ && topLevelItemCount() > MAX_VISIBLE && viewport()->height() > 0) {
            at_newest_ = true;
            scrollToBottom();
        }
    }

  private:
    bool at_newest_ = false;
};

struct Announce {
    Announce() { std::printf("[LOADED] detail_frame: %s\n", __FILE__); }
};

}  // namespace

DetailFrame::DetailFrame(QWidget* parent, App& app, const QString& request_id,
                         const std::optional<QString>& role,
                         const std::optional<QString>& initial_panel)
    : QWidget(parent), app_(app), request_id_(request_id) {
    // A function-local static: the line is printed for the first detail screen of the process and
    // not for later ones.
    static Announce announce;
    setObjectName(ScreenKey::detail(request_id));
    // Resolved before load(), which falls back on role_ when the session has no role codes.
    role_ = DetailModel::resolve_role(role, app.current_role(), app.is_legal());
    initial_panel_ = initial_panel.value_or(QString());
    qCInfo(lcDetail).noquote()
        << QStringLiteral("[DETAIL] request_id=%1 role_arg=%2 resolved_role=%3 is_legal=%4")
               .arg(request_id, role.value_or(QStringLiteral("None")), role_,
                    app.is_legal() ? QStringLiteral("True") : QStringLiteral("False"));
    // Made before the early return below, so the timers and the pane objects exist on a not-found
    // screen too.
    sash_timer_ = clock().make_timer();
    wrap_timer_ = clock().make_timer();
    ctx_ = std::make_unique<DetailContextPane>();
    memo_ = std::make_unique<DetailMemoSection>();
    load();
    // Everything after this point reads req_ without a null test, so a request that doesn't exist
    // must stop here with its own small layout.
    if (!req_) {
        build_not_found();
        return;
    }
    _build_ui();
    // Runs after the layout is built, since its warning is shown on top of this widget.
    _run_integrity_check();
    _clear_unread_if_legal();
}

// Defaulted here, where DetailContextPane and DetailMemoSection are complete types, as destroying
// a std::unique_ptr to them requires.
DetailFrame::~DetailFrame() = default;

// ---------------------------------------------------------------- loading

void DetailFrame::load() {
    const auto& cfg = app_.cfg();
    req_ = intake::RequestRepo::get_by_request_id(cfg, request_id_);
    if (!req_) return;
    // The repair comes before the items, files and history are read, so that these lists show what
    // it put right, such as abandoned copies removed from the request.
    repair_case_on_open(cfg, app_.capture_mode(), request_id_);
    items_ = intake::RequestItemRepo::list_by_request(cfg, request_id_);
    all_files_ = intake::FileRepo::list_by_request(cfg, request_id_);
    const access::UserSession* s = access::current_session_ptr();
    const QString me = access::get_current_user();
    std::optional<qint64> my_id;
    // Without a session the id stays empty and ownership of a file can be judged by the user name
    // alone.
    if (s) my_id = s->user_id;
    // files_ holds what this viewer may see. all_files_ stays unfiltered, because the current
    // contract has to be found even when the viewer has no right to it, and _open_file judges
    // rights on the full record.
    files_ = access::filter_files_by_area(all_files_, _effective_role_codes(),
                                          _effective_is_system_admin(), me, my_id);
    history_ = intake::StatusRepo::list_by_request(cfg, request_id_);
    return_notes_ = intake::ReturnNoteRepo::list_by_request(cfg, request_id_);
    // Set before the unread query below, which looks up read marks by this login. It stays empty
    // without a session, and then no file can be marked as read.
    current_login_id_ = s ? s->login_id.trimmed() : QString();
    if (_can_show_unread_section()) {
        const auto unread = intake::FileReadStateRepo::list_unread_for_request(
            cfg, request_id_, current_login_id_, me);
        // The unread list goes through the same area filter as files_, so a file the viewer may
        // not see is not announced either.
        unread_files_ = access::filter_files_by_area(unread, _effective_role_codes(),
                                                     _effective_is_system_admin(), me, my_id);
    }
}

QStringList DetailFrame::_effective_role_codes() const {
    QStringList codes = access::session_role_codes(access::current_session_ptr());
    // The session's role codes win. The role of the screen counts only when the session has none:
    // without a session, a screen opened as "sales" works with the single code "sales".
    if (codes.isEmpty() && !role_.isEmpty()) codes << role_;
    return codes;
}

bool DetailFrame::_effective_is_system_admin() const {
    return access::session_is_system_admin(access::current_session_ptr());
}

bool DetailFrame::_can_show_unread_section() const {
    const access::UserSession* s = access::current_session_ptr();
    const QString login = s ? s->login_id.trimmed() : QString();
    // Read marks belong to a login, so without one there is no unread section; auditors get none
    // even with a login. This looks at the app's role, not at role_, which may differ when the
    // screen was opened with a role argument.
    return !login.isEmpty() && app_.current_role().value_or(QString()) != QLatin1String("auditor");
}

std::optional<QString> DetailFrame::_resolve_current_step_type() const {
    const auto step = current_step();
    if (!step) return std::nullopt;
    return step->step_type;
}

std::optional<workflow::WorkflowStep> DetailFrame::current_step() const {
    if (!req_) return std::nullopt;
    // The cache is an optional inside an optional: the outer one says that the lookup was done,
    // the inner one whether there is a step. A case without a step is thus looked up once and not
    // again for each section.
    if (step_cache_) return *step_cache_;
    try {
        step_cache_ = _resolve_current_step(app_.cfg(), req_->id);
    } catch (const std::exception& e) {
        qCDebug(lcDetail).noquote() << "current step lookup failed: " << util::error_text(e);
        // Stores "looked up, no step". The explicit inner type matters: assigning std::nullopt
        // would empty the outer optional, and the failing lookup would run again on each call.
        step_cache_ = std::optional<workflow::WorkflowStep>();
    }
    return *step_cache_;
}

std::optional<FileRecord> DetailFrame::_current_effective_file() const {
    // Picks from the unfiltered list, so the answer is the same for every viewer. Callers that
    // display it go through _current_effective_file_for_display or match its id against filtered
    // rows.
    return DetailModel::current_effective_file(all_files_);
}

std::pair<std::optional<FileRecord>, QString> DetailFrame::_current_effective_file_for_display()
    const {
    const auto f = _current_effective_file();
    // There are three outcomes: the file, when the viewer may see it; nothing and an empty text,
    // when there is no contract; nothing and a placeholder, when there is one that the viewer may
    // not see. The caller tells the last two apart by the text.
    if (!f) return {std::nullopt, QString()};
    const access::UserSession* s = access::current_session_ptr();
    // Ownership is passed to can_view_area along with the area, so that it can count an uploader's
    // own file.
    const bool own = access::is_own_upload(f->uploaded_by, f->uploaded_by_user_id,
                                           access::get_current_user(),
                                           s ? std::optional<qint64>(s->user_id) : std::nullopt);
    if (access::can_view_area(_effective_role_codes(), f->area, _effective_is_system_admin(), own))
        return {f, QString()};
    return {std::nullopt, DetailModel::DISPLAY_PLACEHOLDER};
}

std::optional<FileRecord> DetailFrame::_original_source_file() const {
    // Uses the filtered list, unlike the current contract: an original the viewer may not see is
    // treated as absent.
    return DetailModel::original_source_file(files_);
}

bool DetailFrame::_is_workflow_approver_assigned() const {
    const auto step = current_step();
    if (!step) return false;
    // Other step types answer false even when the step is assigned to this user;
    // _workflow_assignee_match gives the answer for any type.
    if (step->step_type != workflow::StepType::APPROVAL &&
        step->step_type != workflow::StepType::FINAL_APPROVAL)
        return false;
    return workflow::user_matches_step_assignee(access::get_current_session(), step);
}

std::optional<bool> DetailFrame::_workflow_assignee_match() const {
    const auto step = current_step();
    // No value means that there is no step to match, which differs from false, a step that belongs
    // to somebody else. The upload button's text depends on the difference.
    if (!step) return std::nullopt;
    return workflow::user_matches_step_assignee(access::get_current_session(), step);
}

// ---------------------------------------------------------------- layout

void DetailFrame::build_not_found() {
    // Only the message and the way back: the splitter, the panes and the footer are not made, so
    // their pointers must not be relied on here.
    auto* box = new QVBoxLayout(this);
    box->addWidget(plain(DetailModel::NOT_FOUND));
    auto* back = make_secondary_button(this, S::DETAIL_BTN_BACK, [this] { go_home(); });
    back->setObjectName(QStringLiteral("detail_back"));
    box->addWidget(back, 0, Qt::AlignLeft);
    box->addStretch();
}

void DetailFrame::_build_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _paned = new FlatSplitter(Qt::Horizontal, QColor(theme::CLR_BORDER), this);
    _paned->setObjectName(QStringLiteral("detail_paned"));
    _paned->setHandleWidth(4);
    outer->addWidget(_paned);

    auto* left = new QWidget;
    left->setMinimumWidth(DetailModel::LEFT_MIN);
    auto* left_box = new QVBoxLayout(left);
    left_box->setContentsMargins(0, 0, 0, 0);
    left_box->setSpacing(0);
    _left_canvas = new QScrollArea;
    _left_canvas->setObjectName(QStringLiteral("detail_left_canvas"));
    // The inner widget follows the width of the viewport and there is no horizontal bar, so
    // content wider than the pane would be cut off. Labels added to the grid should therefore wrap
    // or give way.
    _left_canvas->setWidgetResizable(true);
    _left_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _left_canvas->setFrameShape(QFrame::NoFrame);
    _left_inner = new QWidget;
    _left_inner->setObjectName(QStringLiteral("detail_left_inner"));
    auto* col = new QGridLayout(_left_inner);
    col->setContentsMargins(theme::PAD_WIN, theme::PAD_WIN, theme::PAD_WIN, theme::PAD_WIN);
    // Column 0 holds labels and column 1 their values, which take the spare width. Headings,
    // separators and boxes span both columns.
    col->setColumnStretch(1, 1);
    col->setVerticalSpacing(4);
    _left_canvas->setWidget(_left_inner);
    // eventFilter hears of a new width through the viewport, not through the scroll area, and
    // passes it on to _on_left_resize.
    _left_canvas->viewport()->installEventFilter(this);
    left_box->addWidget(_left_canvas, 1);
    left_box->addWidget(separator());
    _footer = new QFrame;
    _footer->setObjectName(QStringLiteral("detail_footer"));
    footer_layout_ = new QVBoxLayout(_footer);
    footer_layout_->setContentsMargins(theme::PAD_WIN, 6, theme::PAD_WIN, 6);
    footer_layout_->setSpacing(4);
    // The footer lies outside the scroll area, so its buttons stay in view however far the
    // sections are scrolled. It has to exist before the sections are built, since they add rows to
    // footer_layout_.
    left_box->addWidget(_footer);

    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("detail_context_pane"));
    right->setMinimumWidth(DetailModel::RIGHT_MIN);
    paint_background(right, theme::CLR_SUB_BG);
    _init_context_panel(right);

    _paned->addWidget(left);
    _paned->addWidget(right);
    _paned->setStretchFactor(0, 1);
    _paned->setStretchFactor(1, 1);
    // Dragging the handle stops at the minimum widths set above, so neither pane can be pushed
    // shut.
    _paned->setChildrenCollapsible(false);
    _paned->installEventFilter(this);

    // The next free grid row. Each builder either returns the new value or advances it by
    // reference; one that lost count would lay its widgets over those of another.
    int row = 0;
    build_header(col, row);
    if (role_ == ROLE_SALES) {
        qCInfo(lcDetail).noquote()
            << QStringLiteral("[DETAIL] build sales layout  request_id=%1").arg(request_id_);
        row = _build_sales_body(col, row);
    } else {
        qCInfo(lcDetail).noquote()
            << QStringLiteral("[DETAIL] build %1 layout  request_id=%2").arg(role_, request_id_);
        qCInfo(lcDetail).noquote()
            << QStringLiteral("[DETAIL] build legal layout  request_id=%1").arg(request_id_);
        build_legal_layout(col, row);
    }
    // row is now the first unused one. Giving it the stretch collects the spare height below the
    // last section instead of spreading it between them.
    col->setRowStretch(row, 1);
    // Which sections add footer rows depends on role, status and workflow; with none of them the
    // empty strip is hidden.
    _footer->setVisible(footer_layout_->count() > 0);
}

void DetailFrame::build_header(QGridLayout* col, int& row) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("detail_header"));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    auto* back = make_secondary_button(bar, S::DETAIL_BTN_BACK, [this] { go_home(); });
    back->setObjectName(QStringLiteral("detail_back"));
    h->addWidget(back, 0, Qt::AlignTop);
    // The title, the badge and the step label share what the two buttons leave: on a narrow
    // pane they go on to a second line and the step label elides, so the folder button always
    // stays at the right end.
    auto* middle = new QWidget(bar);
    middle->setObjectName(QStringLiteral("detail_header_texts"));
    auto* flow = new FlowLayout(middle);
    // The title gives way, so a long request id can't push the folder button out of the pane.
    QLabel* title = detail_labels::giving(S::DETAIL_TITLE + QStringLiteral(": ") + request_id_,
                                          theme::CLR_TEXT, true, 13);
    title->setObjectName(QStringLiteral("detail_title"));
    flow->addWidget(title);
    // The workflow labels are extras: when reading them fails, the header goes on without them,
    // and a badge added before the failure stays.
    try {
        // A null pointer means that there is nothing to show for this case, so no empty label gets
        // into the flow.
        if (QLabel* b = make_workflow_badge(middle, req_->id, app_.cfg())) {
            b->setObjectName(QStringLiteral("detail_wf_badge"));
            flow->addWidget(b);
        }
        if (QLabel* s = make_workflow_step_info_label(middle, req_->id, app_.cfg())) {
            s->setObjectName(QStringLiteral("detail_wf_step"));
            flow->addWidget(s);
        }
    } catch (const std::exception& e) {
        qCDebug(lcDetail).noquote() << "workflow badge skipped: " << util::error_text(e);
    }
    h->addWidget(middle, 1);
    auto* folder = make_secondary_button(bar, S::DETAIL_BTN_OPEN_FOLDER, [this] { _open_folder(); });
    folder->setObjectName(QStringLiteral("detail_open_folder"));
    h->addWidget(folder, 0, Qt::AlignTop);
    col->addWidget(bar, row++, 0, 1, 2);
}

void DetailFrame::add_separator(QGridLayout* col, int& row) {
    col->addWidget(separator(), row++, 0, 1, 2);
}

// An empty colour stands for the normal text colour. The label is returned so that callers can
// give it an object name.
QLabel* DetailFrame::add_heading(QGridLayout* col, int& row, const QString& text,
                                 const QString& colour, bool bold) {
    QLabel* l = styled(text, colour.isEmpty() ? theme::CLR_TEXT : colour, bold);
    col->addWidget(l, row++, 0, 1, 2);
    return l;
}

void DetailFrame::build_meta(QGridLayout* col, int& row, bool sales) {
    add_heading(col, row, S::DETAIL_LABEL_META)->setObjectName(QStringLiteral("detail_meta"));
    for (const auto& [label, value] : sales ? SalesViewModel::meta_rows(app_.cfg(), *req_)
                                            : DetailModel::meta_rows(app_.cfg(), *req_)) {
        QLabel* l = styled(label + QStringLiteral(":"), theme::CLR_MUTED);
        // Top alignment keeps the label level with the first line of a value that wraps.
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // The requester's values wrap at 480 pixels; the other layouts' follow the column. The
        // requester's name and department is a name: it gives way (D54).
        QLabel* v = nullptr;
        if (label == DetailModel::META_REQUESTER)
            v = detail_labels::giving(value, QString());
        else
            v = detail_labels::wrapped(value, QString(), sales ? 480 : _left_wrap());
        v->setObjectName(QStringLiteral("meta_") + label);
        // Label and value share one grid row, so only the second call advances the number.
        col->addWidget(l, row, 0);
        col->addWidget(v, row++, 1);
    }
}

void DetailFrame::build_overdue(QGridLayout* col, int& row) {
    // The day comes from the app's clock and not straight from the system, so a replaced clock
    // also decides what is overdue.
    if (!DetailModel::shows_overdue(*req_, clock().now_local().date())) return;
    QLabel* l = styled(S::TOP_LABEL_OVERDUE, theme::CLR_STATUS_DANGER, true);
    l->setObjectName(QStringLiteral("detail_overdue"));
    col->addWidget(l, row++, 0, 1, 2);
}

void DetailFrame::build_checklist(QGridLayout* col, int& row) {
    add_heading(col, row, S::DETAIL_LABEL_ITEMS);
    for (const QString& line : DetailModel::checklist_lines(items_)) {
        QLabel* l = plain(line);
        l->setWordWrap(true);
        col->addWidget(l, row++, 0, 1, 2);
    }
}

// Serves every role except sales. The upper sections don't depend on the workflow; then wf_ and
// flow_type_ are set, which the status section and the decision area read. Those two must
// therefore stay below that point.
void DetailFrame::build_legal_layout(QGridLayout* col, int& row) {
    build_meta(col, row);
    build_overdue(col, row);
    if (_is_legal_role()) row = _build_resubmission_summary_band(col, row);
    row = _build_risk_card_section(col, row);
    add_separator(col, row);
    build_checklist(col, row);
    if (_can_show_unread_section()) row = _build_unread_section(col, row);
    row = _build_legal_workspace_section(col, row);
    row = _build_file_history_section(col, row, true);
    row = _build_decision_memo_section(col, row);

    // The workflow context decides the rest.
    bool assigned = false;
    try {
        const auto step = current_step();
        assigned = step && workflow::user_matches_step_assignee(access::get_current_session(), step);
    } catch (const std::exception& e) {
        qCDebug(lcDetail).noquote() << "assignee test failed: " << util::error_text(e);
    }
    // Sums up role, status, step type and assignment in one object, so the sections below decide
    // from the same facts.
    wf_ = WorkflowContext::make(role_, req_->status, _resolve_current_step_type(), assigned);
    flow_type_ = workflow::get_settings_safe(app_.cfg()).approval_flow_type;

    if (_is_legal_role()) {
        // The return form is left out when the request is completed or waiting for approval, or
        // when the workflow suppresses or blocks this viewer.
        const bool form = req_->status != Status::COMPLETED &&
                          req_->status != Status::READY_FOR_APPROVAL && !wf_.suppressed &&
                          !wf_.blocked;
        if (form) {
            row = _build_legal_return_section(col, row);
        } else if (wf_.blocked && req_->status != Status::COMPLETED) {
            // Explains the missing form when somebody else's step is the reason. The step is named
            // when it is known; a general sentence serves otherwise. A completed request gets
            // neither form nor notice.
            add_separator(col, row);
            const auto step = current_step();
            const QString text =
                step ? QStringLiteral("現在は『") + step->step_name +
                           QStringLiteral("』ステップで他の担当者が対応中です。"
                                          "自分の番になるまで操作はできません。")
                     : QStringLiteral("現在は他のワークフローステップで対応中のため、"
                                      "操作はできません。");
            QLabel* l = styled(text, QStringLiteral("#6b6b6b"));
            l->setWordWrap(true);
            l->setObjectName(QStringLiteral("detail_blocked_notice"));
            col->addWidget(l, row++, 0, 1, 2);
        }
    }
    bool any_revision = false;
    // Looks at the visible files only, so a revision the viewer may not see does not open the
    // section by itself.
    for (const auto& f : files_) any_revision |= f.kind == intake::FileKind::LEGAL_REVISION;
    if (!return_notes_.empty() || any_revision) row = _build_return_notes_display(col, row);
    // Comes after the return form, because the action buttons go into _return_submit_frame when it
    // is set and into a footer row of their own otherwise.
    if (_is_legal_role()) build_status_section(col, row);
    if (role_ == ROLE_APPROVER) build_stale_memo_warning(col, row);
    build_decision_area(col, row);
    row = _build_status_history_section(col, row);
}

// ---------------------------------------------------------------- sections of other parts


// ---------------------------------------------------------------- status history and files

int DetailFrame::_build_status_history_section(QGridLayout* col, int row) {
    add_separator(col, row);
    add_heading(col, row, S::DETAIL_LABEL_HISTORY);
    auto* tree = new HistoryList;
    tree->setObjectName(QStringLiteral("detail_history"));
    tree->setColumnCount(5);
    tree->setHeaderLabels({QStringLiteral("日時"), QStringLiteral("変更前"),
                           QStringLiteral("変更後"), QStringLiteral("操作者"),
                           QStringLiteral("コメント（概要）")});
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    // No horizontal bar either: it would take a row's height. Every column stays in view: the
    // comment column takes the width that is left, the others give way down to their heading
    // and their widest time; a cut cell shows its whole text as its tooltip.
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    show_cells_whole(tree, false);
    give_way_columns(tree, {140, 120, 120, 80, 200}, 4);
    // The fixed vertical policy makes the layout take the height from HistoryList::sizeHint.
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto rows = DetailModel::history_rows(history_);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(rows.size()));
    for (const auto& r : rows) {
        auto* it = new QTreeWidgetItem(
            QStringList{r.changed_at, r.old_label, r.new_label, r.changed_by, r.summary});
        // The full comment travels with the row, as the visible cell holds only the summary; the
        // selection handler below reads it from here.
        it->setData(0, Qt::UserRole, r.comment);
        it->setData(1, Qt::UserRole, r.id);
        // The summary is cut or flattened: the whole comment is its tooltip.
        if (r.summary != r.comment) it->setToolTip(4, give_way::tooltip_text(r.comment));
        items << it;
    }
    tree->addTopLevelItems(items);
    // Has to follow the insertion, since it counts the rows to decide on the scroll bar.
    tree->rows_added();
    col->addWidget(tree, row++, 0, 1, 2);
    auto* panel = new QFrame;
    paint_background(panel, theme::CLR_SUB_BG);
    auto* pb = new QVBoxLayout(panel);
    QLabel* full = styled(QStringLiteral("（履歴を選択するとコメント全文を表示します）"),
                          theme::CLR_MUTED);
    full->setObjectName(QStringLiteral("detail_history_comment"));
    full->setWordWrap(true);
    full->setMaximumWidth(600);
    pb->addWidget(full);
    col->addWidget(panel, row++, 0, 1, 2);
    // The label is the context object, so Qt drops the connection when the label is destroyed and
    // the captured pointer can't be used after that. A null item, as when the tree loses its
    // selection, leaves the last comment in place.
    connect(tree, &QTreeWidget::currentItemChanged, full, [full](QTreeWidgetItem* cur) {
        if (!cur) return;
        const QString c = cur->data(0, Qt::UserRole).toString();
        // A row without a comment says so in the muted colour, so it can't be taken for the hint
        // shown before any selection.
        full->setText(c.isEmpty() ? QStringLiteral("（コメントなし）") : c);
        full->setStyleSheet(
            QStringLiteral("color:%1;").arg(c.isEmpty() ? theme::CLR_MUTED : theme::CLR_TEXT));
    });
    return row;
}

bool DetailFrame::_stored_path_exists(const QString& stored_path) {
    if (stored_path.isEmpty()) return false;
    const QFileInfo fi(stored_path);
    // A directory at the stored path doesn't count as a stored file.
    return fi.exists() && fi.isFile();
}

QString DetailFrame::_file_storage_badge_text(const QString& stored_path) {
    // Meant for a file already found missing: an empty path means that no place was recorded, any
    // other path that nothing was found there.
    return stored_path.isEmpty() ? QStringLiteral("保存先未確認")
                                 : QStringLiteral("ファイル実体未確認");
}

int DetailFrame::_build_legal_workspace_section(QGridLayout* col, int row) {
    add_separator(col, row);
    add_heading(col, row, QStringLiteral("現在の契約書"));
    const auto [file, placeholder] = _current_effective_file_for_display();
    // Draws one contract as a bordered box, for both the current contract and the original. The
    // flags add the version and the folder button, which only the current contract gets.
    const auto box_for = [this](const FileRecord& f, const QString& tag, const QString& tag_colour,
                                bool with_version, bool with_folder) {
        auto* box = new QFrame;
        box->setStyleSheet(QStringLiteral("QFrame{background:%1;border:1px solid %2;}"
                                          "QLabel{border:none;}")
                               .arg(theme::CLR_SUB_BG, theme::CLR_BORDER));
        auto* h = new QHBoxLayout(box);
        h->addWidget(styled(tag, tag_colour, true));
        QString name = QStringLiteral("  ") + f.original_name;
        if (with_version && f.version > 0) name += QStringLiteral(" v") + QString::number(f.version);
        QLabel* n = detail_labels::giving_name(name, theme::CLR_TEXT, with_version);
        n->setObjectName(QStringLiteral("box_file_name"));
        h->addWidget(n, 1);
        add_badge_if_missing(h, f.stored_path);
        // Copied for the click handler: the record is a local of this function and is gone by the
        // time the button is pressed.
        const QString path = f.stored_path;
        auto* open = make_secondary_button(box, S::DETAIL_BTN_OPEN_FILE, [this, path] {
            _open_file(path);
        });
        // Reflects the moment of drawing. _open_file looks again, because the file can disappear
        // while the screen is open.
        open->setEnabled(_stored_path_exists(path));
        h->addWidget(open);
        if (with_folder)
            h->addWidget(make_secondary_button(box, S::DETAIL_BTN_OPEN_FOLDER,
                                               [this] { _open_folder(); }));
        return box;
    };
    // Follows the three outcomes of _current_effective_file_for_display: the contract, the
    // placeholder for one the viewer may not see, or the text for none at all.
    if (file) {
        const QString state = DetailModel::current_state_label(file->kind);
        if (!state.isEmpty())
            col->addWidget(styled(QStringLiteral("  状態:") + state, theme::CLR_STATUS_INFO), row++,
                           0, 1, 2);
        QFrame* box = box_for(*file, QStringLiteral("[") + intake::FileKind::label(file->kind) +
                                         QStringLiteral("]"),
                              theme::CLR_STATUS_INFO, true, true);
        box->setObjectName(QStringLiteral("detail_current_contract"));
        col->addWidget(box, row++, 0, 1, 2);
    } else if (!placeholder.isEmpty()) {
        col->addWidget(styled(QStringLiteral("  ") + placeholder, theme::CLR_MUTED), row++, 0, 1, 2);
    } else {
        col->addWidget(styled(QStringLiteral("  ") + S::DETAIL_LABEL_FILES_NONE,
                              QStringLiteral("gray")),
                       row++, 0, 1, 2);
    }
    col->addWidget(styled(S::DETAIL_LABEL_ORIGINAL_SOURCE, theme::CLR_MUTED, true), row++, 0, 1, 2);
    // May be the same file as the current contract, which is then shown in both boxes.
    const auto orig = _original_source_file();
    qCInfo(lcDetail).noquote() << QStringLiteral("[ACTIVE_FILE] %1 [ORIG_FILE] %2")
                                      .arg(file ? file->original_name : QStringLiteral("-"),
                                           orig ? orig->original_name : QStringLiteral("-"));
    if (orig) {
        QFrame* box = box_for(*orig, QStringLiteral("[原文]"), theme::CLR_MUTED, false, false);
        box->setObjectName(QStringLiteral("detail_original_source"));
        col->addWidget(box, row++, 0, 1, 2);
    } else {
        col->addWidget(styled(QStringLiteral("  ") + S::DETAIL_LABEL_ORIGINAL_SOURCE_NONE,
                              QStringLiteral("gray")),
                       row++, 0, 1, 2);
    }
    return row;
}

int DetailFrame::_build_file_history_section(QGridLayout* col, int row, bool show_upload_button) {
    add_separator(col, row);
    add_heading(col, row, QStringLiteral("ファイル履歴"));
    // The id comes from the unfiltered list while the groups are made from files_, so a current
    // contract hidden from this viewer simply marks no row.
    std::optional<qint64> current_id;
    if (const auto cur = _current_effective_file()) current_id = cur->id;
    for (const FileGroup& g : DetailModel::file_groups(files_, role_, current_id)) {
        add_heading(col, row, g.heading, g.colour, g.bold);
        // An empty group keeps its heading and shows its own text, so the reader sees that the
        // group exists and has no files.
        if (g.rows.empty())
            col->addWidget(styled(g.empty_text, QStringLiteral("gray")), row++, 0, 1, 2);
        for (const FileRowView& v : g.rows) row = _build_file_row(col, row, v);
    }
    // A completed request takes no more files. On an open one the model decides from the
    // assignment and the role, and no text means no button.
    if (show_upload_button && req_->status != Status::COMPLETED) {
        const auto text = DetailModel::upload_button_text(
            _workflow_assignee_match(), _is_workflow_approver_assigned(), role_);
        if (text) {
            auto* b = make_secondary_button(_left_inner, *text, [this] { _upload_additional(); });
            b->setObjectName(QStringLiteral("detail_upload"));
            col->addWidget(b, row++, 0, 1, 2, Qt::AlignLeft);
        }
    }
    return row;
}

int DetailFrame::_build_file_row(QGridLayout* col, int row, const FileRowView& v) {
    const FileRecord& f = v.file;
    // The marker takes a grid row of its own above the file row, so the current contract uses two
    // rows and row advances twice.
    if (v.is_current) {
        QString marker = QStringLiteral("    ★現在の契約書");
        const QString state = DetailModel::current_state_label(f.kind);
        if (!state.isEmpty()) marker += QStringLiteral("  [") + state + QStringLiteral("]");
        QLabel* m = styled(marker, theme::CLR_STATUS_INFO, true, 9);
        m->setObjectName(QStringLiteral("current_marker"));
        col->addWidget(m, row++, 0, 1, 2);
    }
    using Field = FileRowWidget::Field;
    const QColor grey(QStringLiteral("gray"));
    std::vector<Field> fields;
    fields.push_back({f.original_name, QColor(), false, 0, 32});
    // Version 0 means no number to show, so "v0" never appears.
    if (f.version > 0)
        fields.push_back({QStringLiteral("v") + QString::number(f.version),
                          QColor(theme::CLR_MUTED), false, 9});
    // A pane too narrow for the whole row puts the size and what follows on a second line.
    fields.push_back({DetailModel::size_text(f.file_size), grey, false, 0, 8, true, false, true});
    fields.push_back({DetailModel::time_text(f.uploaded_at), grey, false, 0, 14});
    // The uploader is a person's name: it gives way like the file name (D54).
    fields.push_back({QStringLiteral("by ") + f.uploaded_by + DetailModel::file_purpose_suffix(f),
                      grey, false, 0, 0, false, true});
    if (v.is_latest)
        fields.push_back({S::DETAIL_LABEL_FILES_LATEST, QColor(theme::CLR_STATUS_OK), true, 9});
    const bool stored = _stored_path_exists(f.stored_path);  // one look at the share per row
    // Explains the disabled open button: the badge and the button both follow from the one look at
    // the storage above.
    if (!stored)
        fields.push_back({_file_storage_badge_text(f.stored_path),
                          QColor(theme::CLR_STATUS_DANGER), true});
    auto* line = new FileRowWidget(std::move(fields), S::DETAIL_BTN_OPEN_FILE);
    line->setObjectName(QStringLiteral("file_row"));
    QPushButton* open = line->open_button();
    open->setObjectName(QStringLiteral("file_open"));
    open->setEnabled(stored);
    const QString path = f.stored_path;
    connect(open, &QPushButton::clicked, this, [this, path] { _open_file(path); });
    col->addWidget(line, row++, 0, 1, 2);
    return row;
}

// With three unread files the title reads "新着資料（3件）". Without any, the section stays with a note
// but has no count and no button to mark files.
int DetailFrame::_build_unread_section(QGridLayout* col, int row) {
    add_separator(col, row);
    const QString title = unread_files_.empty()
                              ? QStringLiteral("新着資料")
                              : QStringLiteral("新着資料（%1件）").arg(unread_files_.size());
    add_heading(col, row, title)->setObjectName(QStringLiteral("unread_title"));
    col->addWidget(styled(QStringLiteral("未確認の追加ファイル"), theme::CLR_MUTED), row++, 0, 1, 2);
    if (unread_files_.empty()) {
        col->addWidget(styled(QStringLiteral("  未確認の追加ファイルはありません"), theme::CLR_MUTED),
                       row++, 0, 1, 2);
        return row;
    }
    bool first = true;
    for (const FileRecord& f : unread_files_) {
        // Separators go between files, not before the first, which follows the section's subtitle
        // directly.
        if (!first) add_separator(col, row);
        first = false;
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel* name = detail_labels::giving_name(f.original_name, QString());
        name->setObjectName(QStringLiteral("unread_name"));
        h->addWidget(name, 1);
        // The uploader gives way like the name (D54); the time always shows whole.
        const QString time = f.uploaded_at ? DetailModel::time_text(f.uploaded_at) : QString();
        if (!f.uploaded_by.isEmpty()) {
            QLabel* by = detail_labels::giving(QStringLiteral("  ") + f.uploaded_by,
                                               theme::CLR_MUTED);
            by->setObjectName(QStringLiteral("unread_uploader"));
            h->addWidget(by);
        }
        // The lead-in depends on the uploader: with one the line reads "name / time", without one
        // the time follows the file name after two blanks.
        if (!time.isEmpty())
            h->addWidget(styled((f.uploaded_by.isEmpty() ? QStringLiteral("  ")
                                                         : QStringLiteral(" / ")) + time,
                                theme::CLR_MUTED));
        add_badge_if_missing(h, f.stored_path);
        h->addStretch();
        // The handler holds its own copy of the record, since opening marks the file as read and
        // rebuilds the screen while the handler is still running.
        auto* open = make_secondary_button(line, S::DETAIL_BTN_OPEN_FILE, [this, f] {
            _open_unread_file(f);
        });
        open->setObjectName(QStringLiteral("unread_open"));
        open->setEnabled(_stored_path_exists(f.stored_path));
        h->addWidget(open);
        col->addWidget(line, row++, 0, 1, 2);
    }
    auto* all = make_secondary_button(_left_inner, QStringLiteral("すべて確認済みにする"),
                                      [this] { _mark_all_unread_read(); });
    all->setObjectName(QStringLiteral("unread_mark_all"));
    col->addWidget(all, row++, 0, 1, 2, Qt::AlignLeft);
    return row;
}

// ---------------------------------------------------------------- footer and decision area

QWidget* DetailFrame::footer_row() {
    // The row's layout is a QHBoxLayout, and callers cast to that type without a test; another
    // layout here would break each of them.
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    footer_layout_->addWidget(w);
    return w;
}

// Fills what is known from the request and the session. The workflow fields are left for
// build_status_section, and a missing request gives id 0 and empty texts instead of a failure.
workflow::actions::ActionContext DetailFrame::case_action_context() const {
    workflow::actions::ActionContext ctx;
    ctx.request_id = request_id_;
    ctx.case_db_id = req_ ? req_->id : 0;
    ctx.current_user = access::get_current_user();
    ctx.current_session = access::get_current_session();
    ctx.current_role = role_;
    ctx.current_legacy_status = req_ ? req_->status : QString();
    ctx.folder_path = req_ ? req_->folder_path : QString();
    return ctx;
}

void DetailFrame::_install_action_tooltip(QWidget* widget, const QString& text) {
    // A hover tooltip; Qt's own tip window gives the borderless window of the Part's look.
    if (text.trimmed().isEmpty()) return;
    widget->setToolTip(text);
    // Added to the button's style sheet rather than replacing it, which would take away the
    // button's own look.
    widget->setStyleSheet(widget->styleSheet() +
                          QStringLiteral("QToolTip{background:#FFFFE0;color:#333333;"
                                         "border:1px solid #333333;padding:4px 6px;}"));
}

void DetailFrame::build_status_section(QGridLayout* col, int& row) {
    // Returns before the separator and heading, so a hidden section leaves no trace in the pane or
    // the footer.
    if (!ActionFooterModel::shows_status_section(role_, req_->status, wf_.suppressed, wf_.blocked))
        return;
    add_separator(col, row);
    add_heading(col, row, S::DETAIL_LABEL_STATUS_CHANGE);

    workflow::actions::ActionContext ctx = case_action_context();
    // Only the presence of an instance counts here.
    if (wf_.is_workflow) ctx.workflow_instance_id = 0;
    // The step type goes along only for a workflow case, so the registry judges a case without a
    // workflow by its status alone.
    if (wf_.is_workflow) ctx.current_step_type = wf_.step_type;
    ctx.current_assignee_ok = wf_.assigned_to_me;
    ctx.approval_flow_type = flow_type_;
    // No value means that the registry couldn't be consulted, which differs from an empty list.
    // Either way the section goes on: the status row below is still built, without action buttons
    // above it.
    const auto registry = footer_actions(ctx);
    if (registry) {
        const auto buttons = ActionFooterModel::buttons(*registry, flow_type_);
        if (!buttons.empty()) {
            // A _return_submit_frame used here must have a horizontal layout, because the cast
            // below is not checked.
            QWidget* host = _return_submit_frame ? _return_submit_frame : footer_row();
            auto* h = static_cast<QHBoxLayout*>(host->layout());
            for (const FooterAction& a : buttons) {
                // Key and next status are copied, as the list of buttons ends with this block
                // while the handlers live on with the widgets.
                const QString key = a.key;
                const auto next = a.next_status;
                auto* b = make_primary_button(host, a.label, [this, key, next] {
                    _open_common_action_dialog(key, next);
                });
                b->setObjectName(QStringLiteral("action_") + key);
                _install_action_tooltip(b, a.description);
                h->addWidget(b);
            }
            h->addStretch();
        }
    } else {
        qCDebug(lcDetail) << "action registry unavailable; no action buttons";
    }
    // Completing is a button of its own, outside the registry. It goes through _on_status_change
    // with a fixed target, so the combo box below plays no part in choosing it.
    if (ActionFooterModel::shows_complete_button(wf_.managers_turn, flow_type_)) {
        QWidget* r = footer_row();
        auto* b = make_primary_button(r, QStringLiteral("完了にする"),
                                      [this] { _on_status_change(Status::COMPLETED); });
        b->setObjectName(QStringLiteral("detail_complete"));
        r->layout()->addWidget(b);
        static_cast<QHBoxLayout*>(r->layout())->addStretch();
    }
    // The status row keeps every control at its width: what the line cannot hold goes on to a
    // second line of the footer.
    auto* r = new QWidget;
    r->setObjectName(QStringLiteral("detail_status_row"));
    auto* flow = new FlowLayout(r);
    footer_layout_->addWidget(r);
    _status_combo = new QComboBox(r);
    _status_combo->setObjectName(QStringLiteral("detail_status_combo"));
    _status_combo->setMinimumContentsLength(25);
    // A Qt combo box takes a turn of the wheel as a change of item, which here would quietly pick
    // another status for the case.
    ignore_wheel_unless_focused(_status_combo);
    // The registry's actions are passed along, or null when it couldn't be consulted, so the model
    // can take them into account when it lists the targets.
    const QStringList targets = ActionFooterModel::status_targets(
        role_, req_->status, flow_type_, registry ? &*registry : nullptr);
    // The label is what the user reads; the status code rides along as item data, so nothing has
    // to be translated back from the label.
    for (const QString& code : targets) _status_combo->addItem(Status::label(code), code);
    // Qt selects the first item as soon as it is added. Clearing that makes the user choose a
    // status, instead of having one preset that a stray click would apply.
    _status_combo->setCurrentIndex(-1);
    flow->addWidget(_status_combo);
    auto* comment = new QWidget(r);
    auto* ch = new QHBoxLayout(comment);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(plain(S::DETAIL_LABEL_COMMENT));
    _comment_entry = new QLineEdit(comment);
    _comment_entry->setObjectName(QStringLiteral("detail_status_comment"));
    set_entry_width_chars(_comment_entry, 30);
    ch->addWidget(_comment_entry);
    flow->addWidget(comment);
    auto* b = make_primary_button(r, S::DETAIL_BTN_CHANGE_STATUS, [this] { _on_status_change(); });
    b->setObjectName(QStringLiteral("detail_change_status"));
    flow->addWidget(b);
}

void DetailFrame::build_stale_memo_warning(QGridLayout* col, int& row) {
    // A stale memo matters to the approver while the request waits for approval; in any other
    // status the memo is not even read.
    if (req_->status != Status::READY_FOR_APPROVAL) return;
    try {
        const auto memo = engine::get_latest_decision_memo(request_id_);
        if (!memo || !memo->is_stale) return;
        QLabel* l = styled(ActionFooterModel::stale_memo_text(memo->stale_reason),
                           theme::CLR_STATUS_DANGER, true);
        l->setObjectName(QStringLiteral("detail_stale_memo"));
        l->setWordWrap(true);
        // A plain label doesn't paint its background; the palette colour set below shows only with
        // this switched on.
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, QColor(theme::CLR_STATUS_DANGER_BG));
        l->setPalette(p);
        l->setMargin(6);
        col->addWidget(l, row++, 0, 1, 2);
    } catch (const std::exception& e) {
        // A failed check leaves the warning out and the rest of the screen intact; the log is the
        // place that tells the two cases apart.
        qCWarning(lcDetail).noquote() << "stale memo check failed: " << util::error_text(e);
    }
}

// Gives one of four results: nothing at all, a button that leads to the workflow dialog, a note
// that the step belongs to somebody else, or the form with approve, reject and conditional. Both
// buttons call _on_decision_submit, but the radio group and its fields exist only in the last
// case.
void DetailFrame::build_decision_area(QGridLayout* col, int& row) {
    using Area = ActionFooterModel::DecisionArea;
    const Area area = ActionFooterModel::decision_area(role_, req_->status, wf_.suppressed,
                                                       wf_.is_workflow, wf_.assigned_to_me);
    if (area == Area::NONE) return;
    add_separator(col, row);
    if (area == Area::WORKFLOW_DIALOG) {
        const auto t = ActionFooterModel::dialog_texts(wf_.step_type);
        add_heading(col, row, t.heading)->setObjectName(QStringLiteral("decision_heading"));
        QLabel* d = styled(t.description, theme::CLR_MUTED);
        d->setWordWrap(true);
        col->addWidget(d, row++, 0, 1, 2);
        QWidget* r = footer_row();
        auto* b = make_primary_button(r, t.button, [this] { _on_decision_submit(); });
        b->setObjectName(QStringLiteral("decision_dialog_button"));
        r->layout()->addWidget(b);
        static_cast<QHBoxLayout*>(r->layout())->addStretch();
        return;
    }
    if (area == Area::NOT_MY_STEP) {
        add_heading(col, row, QStringLiteral("あなたの担当ステップではありません"));
        QLabel* d = styled(ActionFooterModel::not_my_step_text(wf_.step_type), theme::CLR_MUTED);
        d->setWordWrap(true);
        d->setObjectName(QStringLiteral("decision_not_my_step"));
        col->addWidget(d, row++, 0, 1, 2);
        return;
    }
    add_heading(col, row, S::DETAIL_LABEL_DECISION)->setObjectName(QStringLiteral("decision_heading"));
    auto* radios = new QWidget;
    auto* rh = new QHBoxLayout(radios);
    rh->setContentsMargins(0, 0, 0, 0);
    decision_group_ = new QButtonGroup(this);
    const std::pair<QString, QString> opts[] = {{QStringLiteral("approve"), S::DETAIL_RADIO_APPROVE},
                                                {QStringLiteral("reject"), S::DETAIL_RADIO_REJECT},
                                                {QStringLiteral("conditional"),
                                                 S::DETAIL_RADIO_CONDITIONAL}};
    for (const auto& [code, label] : opts) {
        auto* rb = new QRadioButton(label, radios);
        rb->setObjectName(QStringLiteral("decision_") + code);
        rb->setProperty("code", code);
        decision_group_->addButton(rb);
        rh->addWidget(rb);
        // Approve is preset before the signal is connected, so _on_decision_type_change does not
        // run for it. The condition row is hidden by hand further down for that reason.
        if (code == QLatin1String("approve")) rb->setChecked(true);
    }
    rh->addStretch();
    connect(decision_group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        // A switch raises the signal twice, for the button going off and the one going on; only
        // the second has the new choice to act on.
        if (on) _on_decision_type_change();
    });
    col->addWidget(radios, row++, 0, 1, 2);
    // The entry goes beside this label, so the row number is advanced with the entry and not here.
    col->addWidget(plain(S::DETAIL_LABEL_DECISION_REASON), row, 0);
    _decision_reason_entry = new QLineEdit;
    _decision_reason_entry->setObjectName(QStringLiteral("decision_reason"));
    // Wide enough for forty digits in the entry's own font, so the width follows the font size.
    _decision_reason_entry->setMinimumWidth(
        _decision_reason_entry->fontMetrics().horizontalAdvance(QString(40, QLatin1Char('0'))));
    col->addWidget(_decision_reason_entry, row++, 1);
    _decision_condition_frame = new QWidget;
    auto* ch = new QHBoxLayout(_decision_condition_frame);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(plain(S::DETAIL_LABEL_DECISION_CONDITION));
    _decision_condition_entry = new QLineEdit;
    _decision_condition_entry->setObjectName(QStringLiteral("decision_condition"));
    ch->addWidget(_decision_condition_entry, 1);
    col->addWidget(_decision_condition_frame, row++, 0, 1, 2);
    // Matches the preset approve; the row appears once conditional is chosen.
    _decision_condition_frame->setVisible(false);
    QWidget* r = footer_row();
    auto* b = make_primary_button(r, S::DETAIL_BTN_DECIDE, [this] { _on_decision_submit(); });
    b->setObjectName(QStringLiteral("decision_submit"));
    r->layout()->addWidget(b);
    static_cast<QHBoxLayout*>(r->layout())->addStretch();
}

QString DetailFrame::_decision_var() const { return detail_labels::checked_code(decision_group_); }

void DetailFrame::set_decision_var(const QString& decision) {
    // The group is exclusive, so checking one button unchecks the others and raises the same
    // signal as a click. An unknown code changes nothing.
    if (auto* b = detail_labels::button_with_code(decision_group_, decision)) b->setChecked(true);
}

void DetailFrame::_on_decision_type_change() {
    // The frame is null on screens without the decision form.
    if (_decision_condition_frame)
        _decision_condition_frame->setVisible(_decision_var() == QLatin1String("conditional"));
}

QStringList DetailFrame::status_choices() const {
    QStringList out;
    if (_status_combo)
        for (int i = 0; i < _status_combo->count(); ++i) out << _status_combo->itemText(i);
    return out;
}

void DetailFrame::set_new_status_var(const QString& label) {
    // findText gives -1 for a label that isn't offered, which clears the selection instead of
    // keeping the previous one.
    if (_status_combo) _status_combo->setCurrentIndex(_status_combo->findText(label));
}

// ---------------------------------------------------------------- navigation

void DetailFrame::rebuild() {
    try {
        // Passes the resolved role on, so a screen opened with a role argument comes back in the
        // same view. Within this file nothing touches the frame after a call to rebuild(), since
        // the new screen may take its place.
        app_.show_detail(request_id_, role_);
    } catch (const std::exception& e) {
        qCDebug(lcDetail).noquote() << "rebuild failed: " << util::error_text(e);
    }
}

void DetailFrame::go_home() {
    try {
        app_.navigate_home();
    } catch (const std::exception& e) {
        show_error(this, util::error_text(e));
    }
}

bool DetailFrame::eventFilter(QObject* watched, QEvent* event) {
    // Watches sizes for both panes. The sash is placed when the splitter is first shown, as it has
    // no real width before that; later changes go to the handler of the part concerned.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (watched == _paned) {
            if (event->type() == QEvent::Show)
                _apply_sash_position();
            else
                _on_paned_resize();
        } else if (_left_canvas && watched == _left_canvas->viewport()) {
            _on_left_resize();
        } else if (event->type() == QEvent::Resize && ctx_canvas_viewport() == watched) {
            _on_ctx_resize();
        }
    }
    // Passes the event on in each case: this filter observes and must not swallow the resize that
    // the widgets need themselves.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- integrity and unread

void DetailFrame::_run_integrity_check() {
    if (!req_) return;
    try {
        const auto diff = intake::check_integrity(req_->folder_path);
        // No answer and an answer without changes are both silent, so the user is disturbed only
        // when there is something to report.
        if (!diff || !diff->has_changes()) return;
        const QString summary = diff->summary();
        IntegrityWarningDialog::show(this, summary);
        // A try of its own, so a failed audit entry gets its own log line and isn't reported as a
        // failed check. By then the user has already seen the warning.
        try {
            intake::AuditRepo::log(app_.cfg(), request_id_, QStringLiteral("INTEGRITY_WARN"),
                                   operator_name(), summary);
        } catch (const std::exception& e) {
            qCWarning(lcDetail).noquote() << "INTEGRITY_WARN not recorded: " << util::error_text(e);
        }
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "integrity check failed: " << util::error_text(e);
    }
}

void DetailFrame::_clear_unread_if_legal() {
    // Goes by the app's legal role and not by role_, so anyone else opening the request leaves the
    // flag for the legal side. An unset flag causes no write.
    if (!req_ || !app_.is_legal() || !req_->has_unread_upload) return;
    try {
        intake::RequestRepo::set_unread_upload(app_.cfg(), request_id_, false);
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "unread flag not cleared: " << util::error_text(e);
    }
}

// ---------------------------------------------------------------- opening files and folders

bool DetailFrame::_open_file(const QString& stored_path) {
    try {
        const FileRecord* rec = nullptr;
        // Only a path that belongs to a file row of this request can be opened. The full list is
        // searched, so a file outside the viewer's areas is found and then refused below with the
        // proper message; when rows share a path, the last one counts.
        if (!stored_path.isEmpty())
            for (const auto& f : all_files_)
                if (f.stored_path == stored_path) rec = &f;
        if (!rec) {
            show_error(this, STORAGE_ERROR);
            return false;
        }
        const access::UserSession* s = access::current_session_ptr();
        // The rights are tested here again although the lists are filtered, because the current
        // path may come from any button and this function is the one place they all go through.
        const bool own = access::is_own_upload(
            rec->uploaded_by, rec->uploaded_by_user_id, access::get_current_user(),
            s ? std::optional<qint64>(s->user_id) : std::nullopt);
        const QString name = QFileInfo(stored_path).fileName();
        if (!access::can_view_area(_effective_role_codes(), rec->area,
                                   _effective_is_system_admin(), own)) {
            show_error(this, QStringLiteral("このファイルを開く権限がありません。"));
            // A refusal is put on record with the file's id and area, so it can be traced which
            // file was asked for.
            util::Json d = util::Json::object();
            d["request_id"] = request_id_.toStdString();
            d["file_id"] = rec->id;
            d["area"] = rec->area.toStdString();
            d["filename"] = name.toStdString();
            d["role"] = role_.toStdString();
            log_auth_event(app_.cfg(), QStringLiteral("file_open_denied"), d);
            return false;
        }
        // Looks at the storage again, since the file can have gone since the button was drawn. The
        // desktop is not asked to open a path that fails this test.
        if (!_stored_path_exists(stored_path) || !desktop_services().open_path(stored_path)) {
            show_error(this, STORAGE_ERROR);
            return false;
        }
        // Recorded after the opening succeeded, so the entry stands for a file that really was
        // handed to the desktop, and only when there is a session to attribute it to.
        if (s) {
            util::Json d = util::Json::object();
            d["request_id"] = request_id_.toStdString();
            d["filename"] = name.toStdString();
            d["role"] = role_.toStdString();
            log_auth_event(app_.cfg(), QStringLiteral("file_opened"), d);
        }
        return true;
    } catch (const std::exception& e) {
        // The cause goes to the log while the user gets the general storage message.
        qCWarning(lcDetail).noquote() << "open file failed: " << util::error_text(e);
        show_error(this, STORAGE_ERROR);
        return false;
    }
}

void DetailFrame::_open_folder() {
    if (!req_ || req_->folder_path.isEmpty()) return;
    try {
        // Legal roles and system administrators get the whole request folder. Everybody else gets
        // the subfolders of their visible areas, each opened by itself, so the top folder with the
        // other areas is not shown.
        if (_is_legal_role() || _effective_is_system_admin()) {
            intake::open_folder_in_explorer(app_.cfg(), req_->folder_path);
            return;
        }
        const QStringList areas = access::get_visible_areas(_effective_role_codes());
        if (areas.isEmpty()) {
            show_error(this, QStringLiteral("閲覧可能なフォルダがありません。"));
            return;
        }
        QStringList sorted = areas;
        // Sorted so that the windows open in the same order each time.
        sorted.sort();
        int opened = 0;
        bool any_exists = false;
        QString last_error;
        for (const QString& a : sorted) {
            const QString p = intake::get_area_path(req_->folder_path, a);
            // An area without a folder yet is skipped and doesn't count as an error.
            if (!QFileInfo(p).isDir()) continue;
            any_exists = true;
            // Caught per area, so one folder that fails doesn't keep the others from opening.
            try {
                intake::open_folder_in_explorer(app_.cfg(), p);
                ++opened;
            } catch (const std::exception& e) {
                last_error = util::error_text(e);
            }
        }
        // An error appears only when nothing opened: the last failure if a folder was there, else
        // the text that none has been created yet. With two folders of which one opens, the user
        // gets that one and no message.
        if (opened == 0)
            show_error(this, any_exists ? last_error
                                        : QStringLiteral("閲覧可能なフォルダがまだ作成されていません。"));
    } catch (const std::exception& e) {
        show_error(this, util::error_text(e));
    }
}

void DetailFrame::_open_unread_file(const FileRecord& f) {
    if (f.stored_path.isEmpty()) return;
    bool opened = false;
    try {
        opened = _open_file(f.stored_path);
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "open unread failed: " << util::error_text(e);
        return;
    }
    // The file counts as read only after it really opened; a refused or failed opening leaves it
    // in the unread list. Without a login there is nobody to mark it for.
    if (!opened || current_login_id_.isEmpty()) return;
    try {
        intake::FileReadStateRepo::mark_read(app_.cfg(), f.id, current_login_id_);
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "mark read failed: " << util::error_text(e);
        // Leaves without a rebuild, as the list would still show the file as unread.
        return;
    }
    rebuild();
}

void DetailFrame::_mark_all_unread_read() {
    if (current_login_id_.isEmpty() || !req_) return;
    // Nothing to mark, but the rebuild fetches the current state, in which new files may have
    // arrived.
    if (unread_files_.empty()) {
        rebuild();
        return;
    }
    try {
        // Marks the files listed on this screen, all on the connection that with_retry hands over.
        // Files hidden by the area filter, or uploaded after the screen was loaded, are not in
        // unread_files_ and stay unread.
        intake::with_retry(app_.cfg(), [this](intake::Connection& db) {
            for (const auto& f : unread_files_)
                intake::FileReadStateRepo::mark_read(db, f.id, current_login_id_);
        });
    } catch (const std::exception& e) {
        qCWarning(lcDetail).noquote() << "mark all read failed: " << util::error_text(e);
        // Told to the user, unlike a failed mark after opening a single file, because here marking
        // was the whole purpose of the click.
        show_error(this, QStringLiteral("新着の確認済み化に失敗しました。"));
        return;
    }
    rebuild();
}

}  // namespace varrow::ui
