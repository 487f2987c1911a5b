/*
 * Lays out the audit pack window of one case and runs its buttons. The model is built first and
 * supplies the texts and rows, so the constructor and build_sections only place widgets around
 * data that is already read. Sections go into a scrolling canvas between a fixed header and a
 * fixed button bar. The export, save and comparison buttons lead to handlers that follow one
 * pattern: check the session of the opening, ask the user where needed, hand the work over, then
 * show the outcome in a box. Exceptions are caught there, so a standard one doesn't escape into
 * Qt's event loop.
 */
#include "ui/audit/audit_pack_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/layer1_intake/apps/styles.h"
#include "ui/audit/audit_look.h"
#include "ui/audit/audit_window_seams.h"
#include "ui/shell/app_wheel_binding.h"
#include "ui/shell/prompter.h"
#include "util/errors.h"

namespace varrow::ui::audit_windows {

using engine::COLORS;

namespace {

// Sets only colours and padding; the other fields of FlatButtonLook keep their defaults.
FlatButtonLook bar_look(const QString& bg, const QString& pressed, int pad_x, int pad_y = 3) {
    FlatButtonLook look;
    look.background = bg;
    look.pressed = pressed;
    look.pad_x = pad_x;
    look.pad_y = pad_y;
    return look;
}

QString button_name_of(PackExportKind kind) { return pack_export(kind).object_name; }

// A table as many rows high as it has rows but at most five, or, without rows, the muted
// line that says so.
QWidget* rows_or_empty(QGroupBox* box, const std::vector<ColumnSpec>& cols,
                       const std::vector<QStringList>& rows, const QString& empty,
                       const QString& table_name, const QString& empty_name) {
    if (rows.empty())
        return make_label(box, empty, fixed_font(8), COLORS.text_muted, 0, empty_name);
    // The limit applies to the visible height only, as fill_table still receives the whole list: 3
    // rows give a table 3 rows high, 12 rows give one 5 rows high that holds all 12.
    QTreeWidget* t = make_table(box, cols, qMin<int>(5, static_cast<int>(rows.size())), table_name);
    fill_table(t, cols, rows);
    return t;
}

void add_section(QVBoxLayout* into, QGroupBox* box, int above) {
    if (above > 0) into->addSpacing(above);
    into->addWidget(box);
}

}  // namespace

// The Qt::Window flag makes this a separate top-level window although it has a parent. The parent
// still owns it and deletes it along with itself.
AuditPackWindow::AuditPackWindow(QWidget* parent, const QString& case_id)
    : QWidget(parent, Qt::Window), model_(case_id) {
    setObjectName(QStringLiteral("auditPackWindow"));
    // Closing deletes the object, so it must be created with new, and a plain pointer kept
    // elsewhere dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(model_.window_title());
    resize(960, 760);
    setMinimumSize(720, 560);
    // Without this attribute a QWidget subclass does not paint the background given in its style
    // sheet. The canvas below sets it as well, since it shares the rule.
    setAttribute(Qt::WA_StyledBackground, true);
    // The rule selects by object name, so the background doesn't cascade into labels, tables and
    // buttons. Renaming either object would silently drop its background.
    setStyleSheet(QStringLiteral("QWidget#auditPackWindow, QWidget#auditPackCanvas { background: %1; }")
                      .arg(COLORS.background));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->addWidget(make_label(this, model_.header_text(), look_font(12, true), COLORS.text, 0,
                                 QStringLiteral("packHeader")));
    header->addStretch(1);
    QPushButton* close_top = flat_button(this, QStringLiteral("閉じる"),
                                         bar_look(COLORS.secondary, QStringLiteral("#475569"), 10, 2),
                                         QStringLiteral("closeHeader"));
    connect(close_top, &QPushButton::clicked, this, &QWidget::close);
    header->addWidget(close_top);
    outer->addLayout(header);
    outer->addSpacing(4);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(QStringLiteral("color: %1;").arg(COLORS.border));
    outer->addWidget(separator);
    outer->addSpacing(4);

    // The bar is made before the scrolling area (it stays visible at any height) but sits
    // below it.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    QPushButton* save = flat_button(this, QStringLiteral("確定版として保存"),
                                    bar_look(COLORS.success, QStringLiteral("#059669"), 10),
                                    QStringLiteral("saveFinal"));
    // Passing this as the context object ends the connection when the window is destroyed, so the
    // lambda can't run on a deleted window.
    connect(save, &QPushButton::clicked, this, [this] { save_final(); });
    bar->addWidget(save);
    bar->addSpacing(2);  // 6 pixels after the save button
    for (PackExportKind kind : {PackExportKind::RedactedMarkdown, PackExportKind::RedactedHtml}) {
        const PackExportSpec& spec = pack_export(kind);
        QPushButton* b = flat_button(this, spec.button,
                                     bar_look(COLORS.warning, QStringLiteral("#d97706"), 8),
                                     button_name_of(kind));
        // The lambda keeps the kind by value and looks the row up again on each click, so it holds
        // no reference to the loop's local variables.
        connect(b, &QPushButton::clicked, this, [this, kind] { run_export(pack_export(kind)); });
        bar->addWidget(b);
    }
    QPushButton* diff = flat_button(this, QStringLiteral("差分比較"),
                                    bar_look(QStringLiteral("#6366f1"), QStringLiteral("#4f46e5"), 10),
                                    QStringLiteral("openDiff"));
    // This is decided once, from the number of packs saved when the window opened, because a
    // comparison needs two. Opened with one pack, the button stays disabled after a second is
    // saved here; a newly opened window counts again.
    diff->setEnabled(model_.diff_enabled());
    if (!model_.diff_enabled()) diff->setCursor(Qt::ArrowCursor);
    connect(diff, &QPushButton::clicked, this, [this] { open_diff(); });
    bar->addWidget(diff);
    bar->addStretch(1);
    for (PackExportKind kind : {PackExportKind::Json, PackExportKind::Markdown, PackExportKind::Html,
                                PackExportKind::Pdf}) {
        const PackExportSpec& spec = pack_export(kind);
        QPushButton* b = flat_button(this, spec.button,
                                     bar_look(COLORS.primary, QStringLiteral("#2563eb"), 10),
                                     button_name_of(kind));
        connect(b, &QPushButton::clicked, this, [this, kind] { run_export(pack_export(kind)); });
        bar->addWidget(b);
    }
    QPushButton* close_bar = flat_button(this, QStringLiteral("閉じる"),
                                         bar_look(COLORS.secondary, QStringLiteral("#475569"), 12),
                                         QStringLiteral("closeBar"));
    connect(close_bar, &QPushButton::clicked, this, &QWidget::close);
    bar->addWidget(close_bar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("packScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The canvas follows the width of the viewport, which lets the word-wrapped labels reflow. It
    // also matters because the horizontal scroll bar is switched off: content wider than the view
    // could not be reached by one.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the viewport width constant, so the wrapped text doesn't
    // reflow when the content grows past the visible height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created without a parent because setWidget below hands ownership to the scroll area.
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("auditPackCanvas"));
    canvas->setAttribute(Qt::WA_StyledBackground, true);
    auto* sections = new QVBoxLayout(canvas);
    sections->setContentsMargins(6, 0, 6, 4);
    sections->setSpacing(0);
    // The canvas gets its layout and content before setWidget, as QScrollArea requires; a layout
    // added afterwards could leave the canvas invisible.
    build_sections(sections, canvas);
    // Takes up the spare height when the sections are shorter than the view, so they stay at the
    // top at their natural size.
    sections->addStretch(1);
    scroll_->setWidget(canvas);
    wheel_ = new AppWheelBinding(scroll_, this);

    // This is the only item in the outer layout with a stretch factor, so extra height goes to the
    // sections while the header and the bar keep theirs.
    outer->addWidget(scroll_, 1);
    outer->addSpacing(4);
    outer->addLayout(bar);
}

AuditPackWindow::~AuditPackWindow() = default;

// Adds the sections from top to bottom. The selection section is left out when nothing is
// selected; the others are always built and show a placeholder when they have no data, so their
// order on screen is stable.
void AuditPackWindow::build_sections(QVBoxLayout* into, QWidget* canvas) {
    const QFont mono = fixed_font(8);
    const QString muted = COLORS.text_muted;
    // The first two sections have 4 pixels above them, the others 2.
    int placed = 0;
    // Spacing depends on how many sections have been placed, not on which they are. With
    // selections, the selection and highlights boxes get 4 pixels; without them, the highlights
    // and latest review boxes do. Each section must go through here, or the count is off for those
    // that follow.
    const auto place = [&](QGroupBox* box) {
        add_section(into, box, placed < 2 ? 4 : 2);
        ++placed;
    };

    if (model_.has_selections()) {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("抽出対象条項（Audit Selection）"),
                                      QStringLiteral("sectionSelection"));
        auto* v = new QVBoxLayout(box);
        const std::vector<ColumnSpec> cols = {{QStringLiteral("条項ID"), 200, true},
                                              {QStringLiteral("review_log_id"), 100},
                                              {QStringLiteral("選択者"), 80},
                                              {QStringLiteral("選択日時"), 140}};
        // The empty text and name are never used, because this block runs only when there are
        // selections and so there is at least one row.
        v->addWidget(rows_or_empty(box, cols, model_.selection_rows(), QString(),
                                   QStringLiteral("selectionTable"), QString()));
        v->addSpacing(2);
        v->addWidget(make_label(box, model_.selection_total_text(), look_font(8), muted, 0,
                                QStringLiteral("selectionTotal")));
        place(box);
    }

    {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("監査上の要点"),
                                      QStringLiteral("sectionHighlights"));
        auto* v = new QVBoxLayout(box);
        v->setSpacing(2);
        // The model supplies a "no data" line for an empty list, so this box needs no branch of
        // its own for that case.
        for (const QString& line : model_.highlight_lines()) {
            QLabel* l = make_label(box, line, look_font(9), COLORS.text, 0,
                                   QStringLiteral("highlight"));
            l->setWordWrap(true);
            v->addWidget(l);
        }
        place(box);
    }

    {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("最新レビュー条件"),
                                      QStringLiteral("sectionLatestReview"));
        auto* v = new QVBoxLayout(box);
        if (const auto lines = model_.latest_review_lines()) {
            for (const QString& line : *lines)
                v->addWidget(make_label(box, line, mono, COLORS.text, 0, QStringLiteral("latestReviewLine")));
        } else {
            v->addWidget(make_label(box, pack_text::NO_REVIEW, mono, muted, 0,
                                    QStringLiteral("latestReviewLine")));
        }
        place(box);
    }

    {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("レビュー履歴"),
                                      QStringLiteral("sectionReviewHistory"));
        auto* v = new QVBoxLayout(box);
        // The order of the columns has to match the cells built by review_history_rows, as rows
        // are matched to columns by position.
        const std::vector<ColumnSpec> cols = {{QStringLiteral("実行日時"), 130},
                                              {QStringLiteral("条件"), 140, true},
                                              {QStringLiteral("条項"), 50, false, Qt::AlignHCenter},
                                              {QStringLiteral("H"), 40, false, Qt::AlignHCenter},
                                              {QStringLiteral("M"), 40, false, Qt::AlignHCenter},
                                              {QStringLiteral("L"), 40, false, Qt::AlignHCenter}};
        v->addWidget(rows_or_empty(box, cols, model_.review_history_rows(), pack_text::NO_HISTORY,
                                   QStringLiteral("reviewHistoryTable"),
                                   QStringLiteral("reviewHistoryEmpty")));
        place(box);
    }

    {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("条項対応状況"),
                                      QStringLiteral("sectionActions"));
        auto* v = new QVBoxLayout(box);
        // The counts label and its placeholder share one object name, so a lookup by
        // "actionCounts" finds a label in both cases, while "actionHigh" exists only after a
        // review.
        if (const auto lines = model_.action_lines()) {
            v->addWidget(make_label(box, lines->counts, mono, COLORS.text, 0,
                                    QStringLiteral("actionCounts")));
            v->addWidget(make_label(box, lines->high, fixed_font(8, true), lines->high_colour, 0,
                                    QStringLiteral("actionHigh")));
        } else {
            v->addWidget(make_label(box, pack_text::NO_REVIEW, mono, muted, 0,
                                    QStringLiteral("actionCounts")));
        }
        place(box);
    }

    {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("承認状態"),
                                      QStringLiteral("sectionApprovalStatus"));
        auto* v = new QVBoxLayout(box);
        v->setSpacing(2);
        // Aims at a name column ten bold digits wide, so the values line up. The qMax below lets a
        // name that needs more room widen its own row instead of being cut off: if ten digits take
        // 70 pixels and a name needs 82, that row uses 82.
        const int name_width = QFontMetrics(look_font(8, true)).horizontalAdvance(QLatin1Char('0')) * 10;
        for (const auto& [name, value] : model_.approval_status_rows()) {
            auto* row = new QHBoxLayout;
            QLabel* n = make_label(box, name + QStringLiteral(": "), look_font(8, true), COLORS.text);
            n->setFixedWidth(qMax(name_width, n->sizeHint().width()));
            row->addWidget(n, 0, Qt::AlignTop);
            row->addWidget(make_label(box, value, look_font(8), COLORS.text, 680,
                                      QStringLiteral("approvalValue")),
                           1, Qt::AlignTop | Qt::AlignLeft);
            v->addLayout(row);
        }
        place(box);
    }

    {
        QGroupBox* box = titled_frame(canvas, QStringLiteral("承認履歴"),
                                      QStringLiteral("sectionApprovalHistory"));
        auto* v = new QVBoxLayout(box);
        // These four columns take the cells of approval_history_rows by position: time, user,
        // decision, reason.
        const std::vector<ColumnSpec> cols = {{QStringLiteral("日時"), 130},
                                              {QStringLiteral("担当者"), 100},
                                              {QStringLiteral("判断"), 110},
                                              {QStringLiteral("理由"), 400, true}};
        v->addWidget(rows_or_empty(box, cols, model_.approval_history_rows(), pack_text::NO_APPROVALS,
                                   QStringLiteral("approvalHistoryTable"),
                                   QStringLiteral("approvalHistoryEmpty")));
        place(box);
    }
}

void AuditPackWindow::run_export(const PackExportSpec& spec) {
    if (!model_.session().holds_or_warn(this)) return;
    try {
        // The renderer is tested before the file dialog opens, so the user isn't asked for a path
        // that can't be used. The export handles the same condition again, should the renderer
        // turn out to be unavailable during the build.
        if (spec.kind == PackExportKind::Pdf && !AuditPackModel::pdf_renderer_available()) {
            prompter().show_info(this, pack_text::PDF_FALLBACK_TITLE, pack_text::PDF_FALLBACK);
            return;
        }
        const QString chosen =
            prompter().pick_save_file(this, spec.title, model_.proposed_name(spec), spec.filter);
        // An empty path means no file was chosen; the handler ends without a message and nothing
        // is written.
        if (chosen.isEmpty()) return;
        const PackMessage m =
            model_.export_to(spec, AuditPackModel::with_default_extension(chosen, spec.extension));
        if (m.error)
            prompter().show_error(this, m.title, m.text);
        else
            prompter().show_info(this, m.title, m.text);
    } catch (const std::exception& e) {
        // Catches what is thrown around the export, for example while the name is proposed or the
        // dialog is shown. Errors from building or writing the pack already come back from
        // export_to as a PackMessage.
        prompter().show_error(this, pack_text::EXPORT_ERROR,
                              QString(spec.failure).replace(QStringLiteral("{e}"), util::error_text(e)));
    }
}

// The order matters: session, confirmation, name, save. Saying no to the question returns before a
// name is asked for or anything is stored, and the model checks the session once more because
// these dialogs can stay open for a long time.
void AuditPackWindow::save_final() {
    if (!model_.session().holds_or_warn(this)) return;
    try {
        if (!prompter().ask_yes_no(this, pack_text::SAVE_TITLE, model_.save_question())) return;
        QString name;
        if (AuditPackModel::asks_for_name()) {
            // Reached only without a current session. A prompt that returns no value is treated
            // like a blank name and the save goes on, so the yes/no question above is the last
            // point where the user can stop it.
            name = prompter()
                       .ask_text(this, pack_text::NAME_TITLE, pack_text::NAME_PROMPT)
                       .value_or(QString())
                       .trimmed();
        }
        const PackMessage m = model_.save_final(name);
        if (m.error)
            prompter().show_error(this, m.title, m.text);
        else
            prompter().show_info(this, m.title, m.text);
    } catch (const std::exception& e) {
        // Covers exceptions raised outside the model's own save handling, such as a failed history
        // read while the question is being put together.
        prompter().show_error(this, pack_text::SAVE_ERROR,
                              QStringLiteral("保存に失敗しました:\n") + util::error_text(e));
    }
}

void AuditPackWindow::open_diff() {
    if (!model_.session().holds_or_warn(this)) return;
    try {
        // The comparison window gets this window as its opener and the same case id. No pointer to
        // it is kept, since it deletes itself when closed.
        open_audit_pack_diff_window(this, model_.case_id());
    } catch (const std::exception& e) {
        prompter().show_error(this, QStringLiteral("エラー"), util::error_text(e));
    }
}

}  // namespace varrow::ui::audit_windows
