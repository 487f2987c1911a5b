/*
 * Builds a home screen of count cards above a request list and keeps the two in step. The
 * selection model holds the chosen card, the counts, the filter and the list title; cards and list
 * are redrawn from it, so a handler changes the model first, then the display, then reloads the
 * list. A full refresh tries to read counts, list and extra parts from one database snapshot, and
 * lets each part read by itself if that snapshot cannot be opened. The free functions at the top
 * supply the screen frame and label building.
 */
#include "ui/home/card_home_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "intake/db.h"
#include "ui/home/inline_list.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcCardHome, "ui.home")

namespace varrow::ui {

// Plain text format matters for text that comes from data: "<b>" is shown as typed instead of
// being taken as markup.
QLabel* plain_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour,
                    const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return l;
}

// Returns the body's column layout for the caller to fill and, when body_out is not null, the body
// widget to use as a parent. The body takes all height the header leaves, either directly or
// inside a scroll area.
QVBoxLayout* build_screen_body(QFrame* screen, QWidget** body_out, bool scrolling,
                               const QString& subtitle) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    build_app_header(screen, subtitle);
    auto* body = new QWidget(screen);
    body->setObjectName(QStringLiteral("home_body"));
    paint_background(body, theme::CLR_BG);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (scrolling) {
        auto* scroll = new QScrollArea(screen);
        scroll->setObjectName(QStringLiteral("home_scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the scroll area stretch the body to its own size; otherwise the body would keep its
        // size hint and leave the rest of the area uncovered.
        scroll->setWidgetResizable(true);
        scroll->setWidget(body);
        outer->addWidget(scroll, 1);
    } else {
        outer->addWidget(body, 1);
    }
    if (body_out) *body_out = body;
    return col;
}

namespace {

QLabel* text_label(QWidget* parent, const QString& text, const theme::FontToken& font,
                   const QString& colour, const char* name) {
    return plain_label(parent, text, theme::qfont(font), colour, name);
}

}  // namespace

// Neither the selection nor the app is owned: both are kept by address and must outlive the frame.
// The counts and the list title shown at first come from what the selection holds at this moment;
// the row count stays blank until the list is refreshed.
CardHomeFrame::CardHomeFrame(QWidget* parent, App& app, const char* object_name,
                             const QString& title, CardSelectionModel& selection,
                             const CardLayout& layout, const QString& ghost_text)
    : QFrame(parent), app_(app), selection_(&selection) {
    setObjectName(QString::fromLatin1(object_name));
    QWidget* body = nullptr;
    QVBoxLayout* col = build_screen_body(this, &body);

    auto* upper = new QVBoxLayout;
    upper->setContentsMargins(theme::PAD_WIN, theme::PAD_SEC / 2, theme::PAD_WIN, 0);
    upper->setSpacing(0);
    title_ = text_label(body, title, theme::FONT_H2, theme::CLR_TEXT, "home_title");
    if (layout.title_button.isEmpty()) {
        upper->addWidget(title_);
    } else {
        auto* title_row = new QHBoxLayout;
        title_row->addWidget(title_);
        title_row->addStretch(1);
        QPushButton* b = make_primary_button(body, layout.title_button, layout.on_title_button);
        b->setObjectName(QStringLiteral("home_title_button"));
        title_row->addWidget(b);
        upper->addLayout(title_row);
    }
    upper->addSpacing(8);
    upper->addWidget(text_label(body, QStringLiteral("案件状況サマリー"), theme::FONT_H3,
                                theme::CLR_MUTED, "summary_heading"));
    upper->addSpacing(8);
    for (int r = 0; r < layout.rows.size(); ++r) {
        if (r > 0) upper->addSpacing(16);
        auto* row = new QHBoxLayout;
        row->setSpacing(layout.gap);
        row->setContentsMargins(0, 0, 0, 0);
        for (const QString& key : layout.rows[r]) {
            const CardSpec* spec = selection.card(key);
            // A key the selection does not know is skipped without leaving a gap in the row.
            if (!spec) continue;
            // The click handler captures its own copy of key, because the layout it comes from
            // need not outlive the constructor.
            SummaryCard* card = make_summary_card(
                body, spec->label, selection.count_text(key), spec->background, spec->accent,
                layout.card_width, layout.card_height, [this, key] { click_card(key); });
            card->setObjectName(QStringLiteral("card_") + key);
            // Use each key once per layout: a second insert would replace the first entry, and the
            // earlier card would then miss later changes of count and highlight.
            cards_.insert(key, card);
            row->addWidget(card);
        }
        row->addStretch(1);
        upper->addLayout(row);
    }
    col->addLayout(upper);
    col->addSpacing(10);

    auto* divider = new QFrame(body);
    divider->setObjectName(QStringLiteral("home_divider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::CLR_DIVIDER));
    auto* divider_row = new QHBoxLayout;
    divider_row->setContentsMargins(theme::PAD_WIN, 0, theme::PAD_WIN, 0);
    divider_row->addWidget(divider);
    col->addLayout(divider_row);

    // The list section stands on the body, or on the first page of the notebook.
    QWidget* host = body;
    // With a list tab, this layout only carries the notebook, and the variable is then pointed at
    // a new layout on the tab page. Without one, it receives the list itself and joins the column
    // at the end of the constructor.
    auto* section = new QVBoxLayout;
    section->setContentsMargins(theme::PAD_WIN, 10, theme::PAD_WIN, 12);
    section->setSpacing(0);
    if (!layout.list_tab.isEmpty()) {
        notebook_ = new QTabWidget(body);
        notebook_->setObjectName(QStringLiteral("home_notebook"));
        apply_home_notebook_style(notebook_, theme::CLR_BG, 11, 16, 6);
        host = new QWidget(notebook_);
        host->setObjectName(QStringLiteral("list_page"));
        paint_background(host, theme::CLR_BG);
        notebook_->addTab(host, QStringLiteral("  %1  ").arg(layout.list_tab));
        section->addWidget(notebook_, 1);
        col->addLayout(section, 1);
        section = new QVBoxLayout(host);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(0);
    }
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 4, 0, 6);
    list_title_ = text_label(host, selection.list_title(), theme::FONT_SEC_TITLE, theme::CLR_TEXT,
                             "list_title");
    row_count_ = text_label(host, QString(), theme::FONT_SEC_COUNT, theme::CLR_MUTED, "row_count");
    head->addWidget(list_title_);
    head->addSpacing(8);
    head->addWidget(row_count_);
    head->addStretch(1);
    QPushButton* ghost = make_ghost_button(host, ghost_text, [this] { return_to_rest(); });
    ghost->setObjectName(QStringLiteral("home_reset"));
    head->addWidget(ghost);
    section->addLayout(head);
    list_ = new InlineRequestList(host, app);
    // Keeps the count beside the title current when the list reloads without going through this
    // frame's own handlers.
    list_->set_on_refresh([this] { update_row_count(); });
    section->addWidget(list_, 1);
    // With a notebook the outer section was added above, and section now belongs to the tab page,
    // so adding it here would try to give one layout two owners.
    if (!notebook_) col->addLayout(section, 1);
}

// Each arg call fills the lowest markers still open, so the order of the calls is fixed: pad_x
// becomes %3, pad_y %4 and font_size %5. The values 11, 16 and 6 used above give "padding: 6px
// 16px; font-size: 11pt", with the vertical padding first as style sheets expect.
void apply_home_notebook_style(QTabWidget* notebook, const QString& background, int font_size,
                               int pad_x, int pad_y) {
    notebook->setDocumentMode(true);
    notebook->setStyleSheet(
        QStringLiteral("QTabWidget::pane { border: none; top: 0px; }"
                       "QTabWidget::tab-bar { left: 0px; }"
                       "QTabBar { background: %1; margin-top: 4px; }"
                       "QTabBar::tab { background: %1; color: %2; border: none; "
                       "padding: %4px %3px; font-size: %5pt; }"
                       "QTabBar::tab:selected { background: #ffffff; color: %6; }"
                       "QTabBar::tab:hover:!selected { background: %7; color: %6; }")
            .arg(background, theme::CLR_MUTED)
            .arg(pad_x)
            .arg(pad_y)
            .arg(font_size)
            .arg(theme::CLR_TEXT, theme::CLR_DIVIDER));
}

// Goes through all cards, not just the clicked one, so that the previously active card loses its
// highlight.
void CardHomeFrame::show_selection() {
    for (auto it = cards_.constBegin(); it != cards_.constEnd(); ++it)
        it.value()->set_active(selection_->selected() == it.key());
    list_title_->setText(selection_->list_title());
}

// When the selection answers false, nothing is redrawn or reloaded. Otherwise the list is loaded
// after the selection has changed, since filter() is read from it.
void CardHomeFrame::click_card(const QString& key) {
    if (!selection_->click(key)) return;
    show_selection();
    list_->refresh(selection_->filter());
    update_row_count();
}

// Unlike click_card it has no early exit, so the list is reloaded even if the selection was
// already at rest.
void CardHomeFrame::return_to_rest() {
    selection_->reset();
    show_selection();
    list_->refresh(selection_->filter());
    update_row_count();
}

// Reads the count from the list, so call it after a refresh; before one it would show the old
// number.
void CardHomeFrame::update_row_count() {
    row_count_->setText(CardSelectionModel::row_count_text(list_->get_count()));
}

// The flag begun separates two failures. If the snapshot could not be opened, nothing has been
// refreshed yet and the parts are run without it; once they have started, an error is passed on
// rather than running them a second time.
void CardHomeFrame::refresh_with(
    const std::function<QMap<QString, int>(const ListContext&)>& count,
    const QString& list_failure_text, const std::function<void(const ListContext&)>& more) {
    // Works on a copy, because the connection put into it below is valid only while the snapshot
    // callback runs.
    ListContext ctx = list_->context();
    bool begun = false;
    try {
        intake::read_snapshot(*ctx.cfg, [&](intake::Connection& db) {
            ctx.db = &db;
            // Both slots start as pointers to an empty optional. Copies of ctx share them, so a
            // value stored by one part can be read by the next within the same snapshot.
            ctx.routing = std::make_shared<std::optional<workflow::CaseRouting>>();
            ctx.approver_waiting = std::make_shared<std::optional<WaitingSplit>>();
            begun = true;
            refresh_parts(ctx, count, list_failure_text, more);
        });
        return;
    } catch (const std::exception& e) {
        // Count and list errors are already caught in refresh_parts, so what arrives here comes
        // mainly from more or from ending the snapshot.
        if (begun) throw;
        qCDebug(lcCardHome).noquote()
            << QStringLiteral("refresh connection failed\n") + util::error_text(e);
    }
    // No shared connection: each part reads on its own and reports its failure as it does.
    ctx.db = nullptr;
    // The slots go together with the connection, so parts reading at different moments do not
    // share a value through them.
    ctx.routing.reset();
    ctx.approver_waiting.reset();
    refresh_parts(ctx, count, list_failure_text, more);
}

// Counts come first, then the list, then the extras, and a failure in the first two is logged
// without stopping the rest. An exception from more is not caught here and reaches the caller of
// refresh_with.
void CardHomeFrame::refresh_parts(
    const ListContext& ctx, const std::function<QMap<QString, int>(const ListContext&)>& count,
    const QString& list_failure_text, const std::function<void(const ListContext&)>& more) {
    try {
        selection_->set_counts(count(ctx));
    } catch (const std::exception& e) {
        qCWarning(lcCardHome).noquote()
            << QStringLiteral("件数の取得に失敗しました\n") + util::error_text(e);
        selection_->set_count_failed();
    }
    // Runs after success and failure alike, so the cards show either the new counts or whatever
    // count_text gives for the failed state.
    for (auto it = cards_.constBegin(); it != cards_.constEnd(); ++it)
        it.value()->set_count(selection_->count_text(it.key()));
    try {
        list_->refresh_in(ctx, selection_->filter());
        // Inside the try on purpose: when the list refresh throws, this call is skipped.
        update_row_count();
    } catch (const std::exception& e) {
        qCWarning(lcCardHome).noquote() << list_failure_text + "\n" + util::error_text(e);
    }
    // The extras are optional; calling an empty std::function would throw std::bad_function_call.
    if (more) more(ctx);
}

}  // namespace varrow::ui
