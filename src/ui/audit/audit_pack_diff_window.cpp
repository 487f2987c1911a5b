/*
 * Builds two windows: one compares two saved audit packs of a case and shows, saves and exports
 * the difference, the other lists the saved differences, takes them through review and reopens
 * one. In the first, _run_diff loads the chosen packs, keeps the result in diff_ with the base and
 * target ids and draws it; saving and exporting then use that kept result, not the current choice
 * in the lists. record_id_ ties the result to a saved record, whose meta feeds the status label
 * and the exports. The second window reads records from the store and passes a chosen one to its
 * owner through the same setters that _run_diff uses.
 */
#include "ui/audit/audit_pack_diff_window.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/layer1_intake/apps/styles.h"
#include "engine/layer5_execution/audit_diff_export.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "platform/line_ends.h"
#include "ui/audit/audit_look.h"
#include "ui/audit/audit_pack_diff_model.h"
#include "ui/audit/audit_pack_model.h"
#include "ui/shell/app_wheel_binding.h"
#include "ui/shell/cell_text.h"
#include "ui/shell/prompter.h"
#include "ui/shell/widgets.h"
#include "ui/shell/wheel_guard.h"
#include "util/checked_write.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcDiffWindow, "engine.apps.audit_pack_diff")

namespace varrow::ui::audit_windows {

using engine::COLORS;
namespace T = diff_text;

namespace {

const QString WHITE = QStringLiteral("#ffffff");

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(COLORS.border));
    return line;
}

// `wrap` is a width in pixels, with 0 for a line that does not wrap; diff_label passes 780 or 0.
QLabel* label(QWidget* parent, const QString& text, int points, const QString& colour,
              bool bold = false, int wrap = 0, const QString& name = QString()) {
    return make_label(parent, text, look_font(points, bold), colour, wrap, name);
}

// A flat 9-point button; its text stays white when disabled.
QPushButton* button(QWidget* parent, const QString& text, const QString& background,
                    const QString& pressed, std::function<void()> command, const QString& name,
                    bool bold = false, const QString& foreground = QStringLiteral("#ffffff")) {
    FlatButtonLook look;
    look.background = background;
    look.pressed = pressed;
    look.foreground = foreground;
    look.bold = bold;
    QPushButton* b = flat_button(parent, text, look, name);
    // The command is copied into the connection, so callers may pass a temporary or a local. With
    // the button as context object the connection ends when the button is destroyed.
    QObject::connect(b, &QPushButton::clicked, b, [command] { command(); });
    return b;
}

// D40: with a session the services record its operator, so no name is asked.
std::optional<QString> session_operator() {
    // An empty result sends save_record and review to their own name prompt.
    if (AuditPackModel::asks_for_name()) return std::nullopt;
    return access::get_current_user();
}

// Text of a string or integer member, so both "42" and 42 give "42". A missing key, null, a
// fraction or a non-object gives an empty text, which _export_selected_pdf takes as the sign to
// use the window's case id.
QString member_text(const Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) return {};
    const Json& v = obj[key];
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<qint64>());
    return {};
}
// Stricter than member_text: a number stored as text, such as "42", gives none. save_record later
// writes 0 for an id that is none.
std::optional<qint64> member_id(const Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_number_integer()) return std::nullopt;
    return obj[key].get<qint64>();
}

// The chosen name, or an empty text when the dialog was cancelled.
QString pick(QWidget* parent, const ExportDialog& d) {
    return AuditPackModel::with_default_extension(
        prompter().pick_save_file(parent, d.title, d.proposed_name, d.filter), d.default_suffix);
}

// The PDF of a comparison, or its HTML report where no PDF can be made. Without the renderer
// the chosen file is the HTML one the dialog offered, so it may be replaced; an HTML name made
// from another chosen name never replaces a file that is there. Each outcome is told apart.
void save_pdf_or_html(QWidget* parent, const Json& diff, const QString& path,
                      const std::optional<Json>& meta, const QString& template_type) {
    // With a renderer the work ends in this branch: a failed PDF is reported and no HTML is
    // written in its place.
    if (engine::is_pdf_renderer_available()) {
        if (engine::save_diff_pdf(diff, path, meta, template_type))
            prompter().show_info(parent, T::EXPORTED_TITLE, T::PDF_SAVED.arg(path));
        else
            prompter().show_error(parent, T::EXPORT_ERROR_TITLE, T::PDF_FAILED.arg(path));
        return;
    }
    const QString html_path = engine::_to_html_path(path);
    util::WriteOutcome out;
    try {
        const QByteArray bytes = platform::to_native_text_file(
            engine::export_diff_as_html(diff, meta, template_type));
        // Equal paths mean the user picked this very file in the dialog, so it may be overwritten.
        // If the picked name was turned into a different one, the user has not agreed to lose a
        // file of that name, so the write must create it.
        out = html_path == path ? util::write_file_replacing(html_path, bytes)
                                : util::write_file_new_only(html_path, bytes);
        // Names the HTML path in the message, since it differs from the one the user typed.
        if (out.target_exists) out.error = QStringLiteral("%1 already exists").arg(html_path);
    } catch (const std::exception& e) {
        // A throw while the report is made skips the write, so `out` keeps its default state apart
        // from the error text. The error message below relies on that default not being ok.
        out.error = util::error_text(e);
    }
    if (out.ok)
        prompter().show_info(parent, T::HTML_INSTEAD_TITLE, T::HTML_INSTEAD.arg(html_path));
    else
        prompter().show_error(parent, T::EXPORT_ERROR_TITLE, T::WRITE_FAILED.arg(out.error));
}

void set_status_look(QFrame* bar, QLabel* label, const StatusLook& look) {
    label->setText(look.text);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: none; }")
                             .arg(look.colour, look.background));
    // The id selector keeps this rule on the bar itself: QLabel derives from QFrame, so a plain
    // QFrame rule would reach the label inside too. It matches only while the bar has the object
    // name given in build_bottom. When `bar` is false the bar keeps its earlier colour.
    if (look.bar)
        bar->setStyleSheet(
            QStringLiteral("QFrame#diffStatusBar { background: %1; }").arg(look.background));
}

QLabel* diff_label(QWidget* parent, const DiffLine& l) {
    // Indexed by the integer value of DiffLine::Kind, so the names must stay in the order of the
    // enum: Warning is 0 and gives "diffWarning", Text is 4 and gives "diffLine". A new kind needs
    // a name here, or the index runs past the array.
    static const char* const names[] = {"diffWarning", "diffNoChange", "diffHeading", "diffCell",
                                        "diffLine"};
    QLabel* shown = label(parent, l.text, l.point, l.colour, l.bold, l.wrap ? DIFF_WRAP_WIDTH : 0,
                          QString::fromLatin1(names[int(l.kind)]));
    if (l.kind == DiffLine::Kind::Warning) {
        // Setting a style sheet replaces the label's previous one as a whole, so the text colour
        // is repeated here. %1 serves for both the text and the border.
        shown->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1; "
                           "padding: 6px; }")
                .arg(l.colour, diff_colour::WARNING_BG));
    }
    return shown;
}

// The same specs create the table and refill it in _reload_history, which keeps headings and cells
// on the same columns.
std::vector<ColumnSpec> history_specs() {
    std::vector<ColumnSpec> specs;
    for (const HistoryColumn& c : history_columns())
        specs.push_back({c.heading, c.width, false, Qt::AlignCenter, 0});
    return specs;
}

}  // namespace

// ---- comparison window ----

AuditPackDiffWindow::AuditPackDiffWindow(QWidget* parent, const QString& case_id)
    : QWidget(parent, Qt::Window), case_id_(case_id) {
    setObjectName(QStringLiteral("auditPackDiffWindow"));
    // close() destroys the window, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(T::WINDOW_TITLE.arg(case_id));
    resize(860, 720);
    setMinimumSize(680, 500);
    paint_background(this, COLORS.background);
    build();
}

AuditPackDiffWindow::~AuditPackDiffWindow() = default;

// Builds from top to bottom, because each part is appended to the same vertical layout. With fewer
// than two packs it stops after the message, and no lists, result area, status label or buttons
// are made; the null checks in the other methods cover that state.
void AuditPackDiffWindow::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->addWidget(label(this, T::HEADER.arg(case_id_), 12, COLORS.text, true, 0,
                                       QStringLiteral("diffHeader")));
    header->addStretch(1);
    header->addWidget(button(this, T::CLOSE, COLORS.secondary, QStringLiteral("#475569"),
                                       [this] { close(); }, QStringLiteral("diffClose")));
    root->addLayout(header);
    root->addWidget(separator(this));

    // A failed read is logged and then treated like an empty history, so the window still opens
    // and shows the "too few" text.
    try {
        history_ = engine::get_audit_pack_history(case_id_);
    } catch (const std::exception& e) {
        qCWarning(lcDiffWindow).noquote()
            << QStringLiteral("AuditPackDiffWindow: history load error: %1").arg(util::error_text(e));
        history_.clear();
    }
    if (history_.size() < 2) {
        QLabel* few = label(this, T::TOO_FEW, 11, COLORS.secondary, false, 0,
                                       QStringLiteral("diffTooFew"));
        few->setAlignment(Qt::AlignCenter);
        root->addWidget(few, 1);
        return;
    }

    // build_selector and build_bottom append to the layout that `root` installed on this window,
    // so they can run only after it exists, and the order of the calls sets the order on screen.
    build_selector(this);
    root->addWidget(separator(this));

    result_ = new QScrollArea(this);
    result_->setObjectName(QStringLiteral("diffResultArea"));
    result_->setWidgetResizable(true);
    result_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    result_->setFrameShape(QFrame::NoFrame);
    result_->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(COLORS.background));
    root->addWidget(result_, 1);
    wheel_ = new AppWheelBinding(result_, this);

    build_bottom();
    // Runs last because it needs the lists, the result area, the status label and the buttons. The
    // window therefore opens with the two preselected packs already compared, and a message from
    // _run_diff can appear while the constructor is still running.
    _run_diff();
}

void AuditPackDiffWindow::build_selector(QWidget* body) {
    auto* box = new QFrame(body);
    box->setObjectName(QStringLiteral("diffSelector"));
    box->setStyleSheet(QStringLiteral("QFrame#diffSelector { background: %1; }").arg(COLORS.surface));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    auto make_list = [&](const QString& name) {
        auto* c = new QComboBox(box);
        c->setObjectName(name);
        c->setEditable(false);
        c->setFont(look_font(9));
        c->setMinimumContentsLength(42);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Both lists take their entries from history_ in its order, so a list index is also an
        // index into history_. _run_diff depends on this; sorting or filtering one of them alone
        // would compare the wrong packs.
        for (const auto& e : history_) c->addItem(pack_choice_text(e));
        // Without this, scrolling with the pointer over a list could change the chosen pack
        // unnoticed.
        ignore_wheel_unless_focused(c);
        return c;
    };
    base_ = make_list(QStringLiteral("diffBaseList"));
    target_ = make_list(QStringLiteral("diffTargetList"));
    grid->addWidget(label(box, T::BASE_LABEL, 9, COLORS.text), 0, 0);
    grid->addWidget(base_, 0, 1, Qt::AlignLeft);
    grid->addWidget(label(box, T::TARGET_LABEL, 9, COLORS.text), 1, 0);
    grid->addWidget(target_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button(box, T::LATEST_TWO, QStringLiteral("#e2e8f0"),
                                    QStringLiteral("#cbd5e1"), [this] { reset_to_latest_two(); },
                                    QStringLiteral("diffLatestTwo"), false,
                                    QStringLiteral("#1e293b")));
    row->addWidget(button(box, T::RUN, COLORS.primary, QStringLiteral("#2563eb"),
                                    [this] { _run_diff(); }, QStringLiteral("diffRun"), true));
    grid->addLayout(row, 2, 0, 1, 3);
    reset_to_latest_two();
    // The cast holds because build() gave the window a QVBoxLayout before calling this method.
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
}

void AuditPackDiffWindow::build_bottom() {
    auto* root = static_cast<QVBoxLayout*>(layout());
    status_bar_ = new QFrame(this);
    status_bar_->setObjectName(QStringLiteral("diffStatusBar"));
    auto* bar = new QHBoxLayout(status_bar_);
    bar->setContentsMargins(8, 3, 8, 3);
    status_ = label(status_bar_, QString(), 9, QString(), false, 0,
                               QStringLiteral("diffStatusLabel"));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(status_, 1);
    // There is no record yet, so the label starts in the unsaved state; _refresh_diff_status_label
    // changes it later.
    set_status_look(status_bar_, status_, unsaved_status());
    root->addWidget(status_bar_);
    root->addWidget(separator(this));

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    const struct {
        QString text;
        QString colour;
        const char* name;
        std::function<void()> command;
    } specs[] = {
        {T::MARKDOWN, QStringLiteral("#3b82f6"), "diffMarkdown", [this] { export_text(true); }},
        {T::HTML, QStringLiteral("#3b82f6"), "diffHtml", [this] { export_text(false); }},
        {T::PDF, QStringLiteral("#0f172a"), "diffPdf", [this] { export_pdf(); }},
        {T::SAVE, QStringLiteral("#10b981"), "diffSave", [this] { save_record(); }},
        {T::HISTORY, QStringLiteral("#6366f1"), "diffHistory", [this] { open_history(); }},
    };
    for (const auto& s : specs) {
        QPushButton* b = button(this, s.text, s.colour, QString(), s.command,
                                          QString::fromLatin1(s.name));
        // The buttons stay disabled until a comparison is set, because the export and save
        // commands have nothing to work on before that. _set_export_buttons_state switches them
        // together, the history button included.
        b->setEnabled(false);
        buttons_.push_back(b);
        row->addWidget(b);
    }
    row->addStretch(1);
    template_ = new QComboBox(this);
    template_->setObjectName(QStringLiteral("diffTemplate"));
    template_->setFont(look_font(9));
    // The entries are passed on as template names, so their text is a value and not just a
    // caption. Only export_pdf reads the list; export_text uses "full" whatever is chosen. The
    // first entry, "full", is the initial choice.
    template_->addItems({QStringLiteral("full"), QStringLiteral("executive")});
    template_->setMinimumContentsLength(10);
    template_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ignore_wheel_unless_focused(template_);
    row->addWidget(template_);
    row->addWidget(label(this, T::TEMPLATE, 9, COLORS.text));
    root->addLayout(row);
}

// Takes history_ as newest first: index 0 is the latest pack and becomes the target, index 1 the
// one before it and becomes the base. Both exist because build() goes on only with two or more
// entries. It changes the selection without running a comparison.
void AuditPackDiffWindow::reset_to_latest_two() {
    if (!base_ || !target_) return;
    base_->setCurrentIndex(1);
    target_->setCurrentIndex(0);
}

// Stores the result and its two pack ids, nothing more. The caller must also enable the buttons,
// draw the result and set the record id; otherwise the status label and the exported meta would
// still belong to the previous comparison.
void AuditPackDiffWindow::set_current_diff(const Json& diff, std::optional<qint64> base_id,
                                           std::optional<qint64> target_id) {
    diff_ = diff;
    base_id_ = base_id;
    target_id_ = target_id;
}

void AuditPackDiffWindow::_set_export_buttons_state(bool enabled) {
    for (QPushButton* b : buttons_) b->setEnabled(enabled);
}

// Every early return comes before anything is stored, so after a failed or refused run the
// previous comparison, its drawing and its status stay together and can still be exported.
void AuditPackDiffWindow::_run_diff() {
    if (!base_ || !target_ || !session_.holds_or_warn(this)) return;
    const int a = base_->currentIndex();
    const int b = target_->currentIndex();
    if (a < 0 || b < 0) {
        prompter().show_warning(this, T::SELECT_ERROR_TITLE, T::SELECT_ERROR);
        return;
    }
    const engine::AuditPackHistoryEntry& base = history_[size_t(a)];
    const engine::AuditPackHistoryEntry& target = history_[size_t(b)];
    // Compares the record ids, which identify the packs, and not the list positions.
    if (base.id == target.id) {
        prompter().show_info(this, T::SAME_TITLE, T::SAME);
        return;
    }
    const std::optional<Json> pack_a = engine::load_audit_pack_by_id(base.id);
    const std::optional<Json> pack_b = engine::load_audit_pack_by_id(target.id);
    if (!pack_a || !pack_b) {
        prompter().show_error(this, T::LOAD_ERROR_TITLE, T::LOAD_ERROR);
        return;
    }
    set_current_diff(engine::compare_audit_packs(*pack_a, *pack_b, base.to_json(), target.to_json()),
                     base.id, target.id);
    _set_export_buttons_state(true);
    // A fresh comparison belongs to no saved record. Clearing the id puts the label back to
    // unsaved and keeps an older record's meta out of later exports.
    _set_current_diff_record_id(std::nullopt);
    _render_diff(*diff_);
}

// Builds a complete new content widget first and swaps it in at the end, so the old result stays
// in place until the new one is ready.
void AuditPackDiffWindow::_render_diff(const Json& diff) {
    if (!result_) return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("diffResultContent"));
    content->setStyleSheet(QStringLiteral("QWidget#diffResultContent { background: %1; }")
                               .arg(COLORS.background));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(2);
    QGridLayout* grid = nullptr;
    int cells = 0;
    for (const DiffLine& l : render_diff_lines(diff)) {
        QLabel* label = diff_label(content, l);
        if (l.kind == DiffLine::Kind::Cell) {
            // Consecutive cells share one grid, made at the first of them; a line of another kind
            // sets `grid` back to null and so ends the run.
            if (!grid) {
                grid = new QGridLayout;
                grid->setHorizontalSpacing(16);
                col->addLayout(grid);
            }
            // Fills four columns row by row: in the summary's grid the seventh cell, with `cells`
            // at 6, goes to row 6 / 4 = 1, column 6 % 4 = 2.
            grid->addWidget(label, cells / 4, cells % 4, Qt::AlignLeft);
            ++cells;
            continue;
        }
        grid = nullptr;
        if (l.kind == DiffLine::Kind::Heading) col->addSpacing(8);
        // A wrapping line takes the pane's width, so its height is laid out at that width.
        col->addWidget(label, 0, l.wrap ? Qt::Alignment() : Qt::AlignLeft | Qt::AlignTop);
        if (l.kind == DiffLine::Kind::Heading) col->addWidget(separator(content));
    }
    col->addStretch(1);
    // takeWidget gives up ownership, so the old content has to be deleted here. On the first
    // drawing it returns null, and deleting null does nothing.
    delete result_->takeWidget();
    // The content must already have its layout when it is handed over, as QScrollArea may not show
    // a widget whose layout is added later.
    result_->setWidget(content);
    result_->verticalScrollBar()->setValue(0);
}

// Reads the record again at each call, so an export carries the review state as it is stored now,
// including a confirmation made since in the history window. None means an unsaved comparison, no
// session, or a record that could not be loaded or has no meta.
std::optional<Json> AuditPackDiffWindow::current_record_meta() const {
    if (!record_id_ || !session_.holds()) return std::nullopt;
    const std::optional<Json> rec = engine::load_audit_pack_diff_record(*record_id_);
    // The key is tested first because operator[] on a const Json must not be used with a missing
    // key.
    if (!rec || !rec->contains("meta")) return std::nullopt;
    return (*rec)["meta"];
}

void AuditPackDiffWindow::_set_current_diff_record_id(std::optional<qint64> record_id) {
    // Must be set before the refresh, which reads it to choose between the unsaved and the saved
    // look.
    record_id_ = record_id;
    _refresh_diff_status_label();
}

void AuditPackDiffWindow::_refresh_diff_status_label() {
    // Without a session, or after an exception below, the label keeps its last text.
    if (!status_ || !session_.holds()) return;
    try {
        if (!record_id_) {
            set_status_look(status_bar_, status_, unsaved_status());
            return;
        }
        const std::optional<Json> rec = engine::load_audit_pack_diff_record(*record_id_);
        std::optional<Json> meta;
        // If the record or its meta is missing, `meta` stays empty and saved_status shows that as
        // a failed read.
        if (rec && rec->contains("meta")) meta = (*rec)["meta"];
        set_status_look(status_bar_, status_, saved_status(*record_id_, meta));
    } catch (const std::exception& e) {
        qCWarning(lcDiffWindow).noquote()
            << QStringLiteral("_refresh_diff_status_label error: %1").arg(util::error_text(e));
    }
}

void AuditPackDiffWindow::export_text(bool markdown) {
    if (!diff_) return;
    const ExportDialog d = markdown ? markdown_export(case_id_) : html_export(case_id_);
    const QString path = pick(this, d);
    // The session is checked after the dialog, not before, since it may end while the dialog is
    // open. Cancelling leaves quietly.
    if (path.isEmpty() || !session_.holds_or_warn(this)) return;
    util::WriteOutcome out;
    try {
        const std::optional<Json> meta = current_record_meta();
        const QString text =
            markdown ? engine::export_diff_as_markdown(*diff_, meta, QStringLiteral("full"), case_id_)
                     : engine::export_diff_as_html(*diff_, meta, QStringLiteral("full"));
        out = util::write_file_replacing(path, platform::to_native_text_file(text));
    } catch (const std::exception& e) {
        out.error = util::error_text(e);
    }
    if (out.ok)
        prompter().show_info(this, T::EXPORTED_TITLE, d.done_text.arg(path));
    else
        prompter().show_error(this, T::EXPORT_ERROR_TITLE, T::WRITE_FAILED.arg(out.error));
}

void AuditPackDiffWindow::export_pdf() {
    if (!diff_) return;
    QString tpl = template_ ? template_->currentText() : QString();
    if (tpl.isEmpty()) tpl = QStringLiteral("full");
    // The dialog depends on whether a renderer is present, so the proposed name and filter fit
    // what save_pdf_or_html will write.
    const ExportDialog d = pdf_export(case_id_, tpl, engine::is_pdf_renderer_available());
    const QString path = pick(this, d);
    if (path.isEmpty() || !session_.holds_or_warn(this)) return;
    save_pdf_or_html(this, *diff_, path, current_record_meta(), tpl);
}

void AuditPackDiffWindow::save_record() {
    if (!diff_) return;
    std::optional<QString> name = session_operator();
    if (!name) {
        name = prompter().ask_text(this, T::SAVE_TITLE, T::SAVE_PROMPT);
        // Only cancelling stops the save. An empty name is accepted here, as the prompt says it
        // may be left out, whereas review() refuses one.
        if (!name) return;
    }
    if (!session_.holds_or_warn(this)) return;
    // An id that is none is stored as 0. That can happen after a saved record without these ids in
    // its meta was reopened from the history window.
    const std::optional<qint64> id = engine::save_audit_pack_diff_record(
        case_id_, base_id_.value_or(0), target_id_.value_or(0), *diff_, name->trimmed(),
        QStringLiteral("manual"));
    if (!id) {
        prompter().show_error(this, T::SAVE_ERROR_TITLE, T::SAVE_ERROR);
        return;
    }
    prompter().show_info(this, T::SAVED_TITLE, T::SAVED.arg(*id));
    // From here on the comparison counts as saved: the label shows the state of this record, and
    // exports include its meta.
    _set_current_diff_record_id(*id);
}

AuditPackDiffHistoryWindow* AuditPackDiffWindow::open_history() {
    if (!session_.holds_or_warn(this)) return nullptr;
    // This window is both parent and owner, so the history window is destroyed with it at the
    // latest. It also deletes itself when closed, which ends the life of the returned pointer.
    auto* w = new AuditPackDiffHistoryWindow(this, case_id_, this);
    w->show();
    return w;
}

// ---- history window ----

AuditPackDiffHistoryWindow::AuditPackDiffHistoryWindow(QWidget* parent, const QString& case_id,
                                                       AuditPackDiffWindow* owner)
    : QWidget(parent, Qt::Window), case_id_(case_id), owner_(owner) {
    setObjectName(QStringLiteral("auditPackDiffHistoryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(T::HISTORY_TITLE.arg(case_id));
    resize(720, 420);
    setMinimumSize(580, 300);
    paint_background(this, COLORS.background);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(label(this, T::HISTORY_HEADER.arg(case_id), 11, COLORS.text, true,
                                       0, QStringLiteral("diffHistoryHeader")));
    header->addStretch(1);
    header->addWidget(button(this, T::CLOSE, COLORS.secondary, QStringLiteral("#475569"),
                                       [this] { close(); }, QStringLiteral("diffHistoryClose")));
    root->addLayout(header);
    root->addWidget(separator(this));

    table_ = make_table(this, history_specs(), 12, QStringLiteral("diffHistoryTable"));
    table_->setFont(look_font(9));
    // _selected_record_id takes the first selected row, so no more than one may be selected.
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns keep their widths while they fit and give way in proportion when the window
    // is narrower, so every column stays in view.
    std::vector<int> widths;
    for (const HistoryColumn& c : history_columns()) widths.push_back(c.width);
    give_way_columns(table_, std::move(widths), -1);
    root->addWidget(table_);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    const auto& actions = review_actions();
    // The index is captured by value, and review() looks the action up again at the click, so the
    // button and its effect share one entry of review_actions().
    for (int i = 0; i < int(actions.size()); ++i) {
        const ReviewAction& a = actions[size_t(i)];
        row->addWidget(button(this, a.button, a.background, a.pressed,
                                        [this, i] { review(i); }, a.object_name));
    }
    row->addSpacing(12);
    row->addWidget(button(this, T::RERENDER, COLORS.primary, QStringLiteral("#2563eb"),
                                    [this] { _rerender_selected(); },
                                    QStringLiteral("diffHistoryRerender"), true));
    row->addWidget(button(this, T::EXPORT_SELECTED, QStringLiteral("#0f172a"),
                                    QStringLiteral("#1e293b"), [this] { _export_selected_pdf(); },
                                    QStringLiteral("diffHistoryExportPdf")));
    row->addStretch(1);
    root->addLayout(row);
    root->addStretch(1);

    _reload_history();
}

void AuditPackDiffHistoryWindow::_reload_history() {
    // Cleared before the session check, so that without a session the table shows the "no history"
    // row and not old records.
    records_.clear();
    if (session_.holds()) records_ = engine::get_audit_pack_diff_history(case_id_);
    std::vector<HistoryRow> rows;
    for (const Json& r : records_) rows.push_back(history_row(r));
    if (rows.empty()) rows.push_back(no_history_row());
    std::vector<QStringList> cells;
    for (const HistoryRow& r : rows) cells.push_back(r.cells);
    fill_table(table_, history_specs(), cells);
    for (int r = 0; r < int(rows.size()); ++r) {
        // The "no history" row has no colours and keeps the table's normal look. The row index is
        // used for both `rows` and the table, so the table must hold the rows in the same order.
        const auto& colours = rows[size_t(r)].colours;
        if (!colours) continue;
        QTreeWidgetItem* item = table_->topLevelItem(r);
        for (int c = 0; c < table_->columnCount(); ++c) {
            item->setBackground(c, QColor(colours->background));
            item->setForeground(c, QColor(colours->text));
        }
    }
}

// None has two causes: nothing is selected, which is reported here, or the first cell holds no
// number, which passes without a message. Callers simply stop in both cases.
std::optional<qint64> AuditPackDiffHistoryWindow::_selected_record_id() {
    const QList<QTreeWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) {
        prompter().show_warning(this, T::NOT_SELECTED_TITLE, T::NOT_SELECTED);
        return std::nullopt;
    }
    return record_id_of(selected.first()->text(0));
}

void AuditPackDiffHistoryWindow::review(int index) {
    // at() throws for an index outside the three actions; the buttons pass 0 to 2.
    const ReviewAction& a = review_actions().at(size_t(index));
    const std::optional<qint64> id = _selected_record_id();
    if (!id) return;
    std::optional<QString> name = session_operator();
    if (!name) {
        name = prompter().ask_text(this, a.name_title, a.name_prompt);
        // A typed name must contain more than blanks, because a review has to name a person.
        if (!name || name->trimmed().isEmpty()) return;
    }
    // Cancelling the note does not cancel the review; it goes ahead with an empty note.
    const QString note = prompter().ask_text(this, a.note_title, a.note_prompt).value_or(QString());
    if (!session_.holds_or_warn(this)) return;
    // An empty approval_status marks the confirmation. The other actions share one call and differ
    // in the status they pass.
    const bool ok = a.approval_status.isEmpty()
                        ? engine::mark_audit_pack_diff_confirmed(*id, *name, note)
                        : engine::mark_audit_pack_diff_approved(*id, *name, note, a.approval_status);
    if (ok)
        prompter().show_info(this, T::DONE_TITLE, a.done.arg(*id));
    else
        prompter().show_error(this, T::FAILED_TITLE, a.failed);
    // Reloads after a failure as well, so the table shows what is stored and not what was
    // attempted.
    _reload_history();
}

// `id` is written once a row is selected and the session holds, even if loading then fails.
// Callers must therefore go by the returned record, not by `id`.
std::optional<Json> AuditPackDiffHistoryWindow::selected_record(qint64& id) {
    const std::optional<qint64> selected = _selected_record_id();
    if (!selected || !session_.holds_or_warn(this)) return std::nullopt;
    id = *selected;
    std::optional<Json> rec = engine::load_audit_pack_diff_record(id);
    if (!rec) prompter().show_error(this, T::LOAD_ERROR_TITLE, T::RECORD_ERROR);
    return rec;
}

void AuditPackDiffHistoryWindow::_rerender_selected() {
    qint64 id = 0;
    const std::optional<Json> rec = selected_record(id);
    if (!rec) return;
    // A missing "diff_result" or "meta" becomes an empty object, so an incomplete record still
    // yields something to draw and ids that are none.
    const Json diff = rec->value("diff_result", Json::object());
    const Json meta = rec->value("meta", Json::object());
    if (!owner_) {
        prompter().show_info(this, T::LOADED_TITLE, T::LOADED.arg(id));
        return;
    }
    // Follows the same steps as _run_diff, but ends with this record's id where a new comparison
    // clears it. The owner's two lists keep their selection, so they may name other packs than the
    // ones shown.
    owner_->set_current_diff(diff, member_id(meta, "base_audit_pack_record_id"),
                             member_id(meta, "target_audit_pack_record_id"));
    owner_->_set_export_buttons_state(true);
    owner_->_render_diff(diff);
    owner_->_set_current_diff_record_id(id);
    prompter().show_info(this, T::RERENDERED_TITLE, T::RERENDERED.arg(id));
    // Closing comes last, as the window is set to delete itself on close.
    close();
}

void AuditPackDiffHistoryWindow::_export_selected_pdf() {
    qint64 id = 0;
    const std::optional<Json> rec = selected_record(id);
    if (!rec) return;
    // Works from the stored record alone, so the PDF carries that record's own difference and
    // meta, whatever the comparison window is showing.
    const Json meta = rec->value("meta", Json::object());
    QString case_id = member_text(meta, "case_id");
    if (case_id.isEmpty()) case_id = case_id_;
    const ExportDialog d = record_pdf_export(case_id, id, engine::is_pdf_renderer_available());
    const QString path = pick(this, d);
    if (path.isEmpty()) return;
    save_pdf_or_html(this, rec->value("diff_result", Json::object()), path, meta,
                     QStringLiteral("full"));
}

}  // namespace varrow::ui::audit_windows
