/*
 * Builds the auditor's page for one case in a single pass that starts in the constructor. The case
 * is repaired first, then _build_ui reads the request and the computed audit result, so the page
 * shows the state after the repair. Texts, colours and table rows come from AuditDetailModel, and
 * the code here lays them out in titled boxes, one under the other. page_ and column_ are set at
 * the start of _build_ui, and section and the build_ methods need both.
 */
#include "ui/case/audit_detail_frame.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "intake/repository.h"
#include "ui/case/audit_detail_model.h"
#include "ui/case/case_services.h"
#include "ui/home/card_home_frame.h"
#include "ui/home/case_table.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

namespace th = theme;
using M = AuditDetailModel;

namespace {

// The label is made without a parent. Adding it to a layout that belongs to a widget hands it to
// that widget, so each result must end up in a layout.
QLabel* label(const QString& text, const QString& colour, const th::FontToken& font = th::FONT_BODY,
              bool bold = false) {
    QFont f = th::qfont(font);
    if (bold) f.setBold(true);
    return plain_label(nullptr, text, f, colour);
}

// A table as high as its rows up to `max_rows`; a horizontal scroll bar, when the page is too
// narrow for the columns, is added to that height rather than hiding a row.
class TableHeight : public QObject {
  public:
    // The view is the parent, so this object is deleted with it and the creator keeps no pointer.
    // The scroll bar is watched because its coming and going changes the height the rows need.
    TableHeight(QTableView* view, int rows) : QObject(view), view_(view), rows_(rows) {
        view->horizontalScrollBar()->installEventFilter(this);
        apply();
    }
    void apply() {
        // `rows_` is the number of rows to show, already capped by the caller. Three rows give the
        // header, three row heights and the frame at top and bottom.
        int h = view_->horizontalHeader()->sizeHint().height() + rows_ * th::TBL_ROW_HEIGHT +
                2 * view_->frameWidth();
        // The bar is not visible until the view is shown, so the call from the constructor leaves
        // its height out. The Show event of the bar adds it later, and its Hide event takes it
        // away again.
        if (view_->horizontalScrollBar()->isVisible())
            h += view_->horizontalScrollBar()->sizeHint().height();
        view_->setFixedHeight(h);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Returning false lets the bar go on to handle its own event. The filter only watches.
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) apply();
        return false;
    }

  private:
    QTableView* view_;
    int rows_;
};

}  // namespace

// Fills columns 0 and 1 only; build_checklist puts a note in column 2 of the same row. The label
// text becomes part of both object names, so two rows with the same text could not be told apart
// by name.
void _insert_check_row(QGridLayout* grid, int row, const QString& text, const QString& mark,
                       const QString& colour) {
    QLabel* m = label(mark, colour, th::FONT_H3, true);
    m->setObjectName(QStringLiteral("check_mark_") + text);
    // One width for all marks keeps them centred under each other, although the symbols differ in
    // width.
    m->setFixedWidth(28);
    m->setAlignment(Qt::AlignCenter);
    grid->addWidget(m, row, 0);
    QLabel* l = label(text, th::CLR_TEXT);
    l->setObjectName(QStringLiteral("check_label_") + text);
    grid->addWidget(l, row, 1);
}

AuditDetailFrame::AuditDetailFrame(QWidget* parent, App& app, const QString& request_id)
    : QFrame(parent), app_(app), request_id_(request_id) {
    setObjectName(ScreenKey::audit_detail(request_id));
    // Must come before _build_ui, which reads the case only once: anything repaired later would
    // not show until the screen is opened again.
    repair_case_on_open(app.cfg(), app.capture_mode(), request_id);
    _build_ui();
}

// Appends a titled box to column_ and returns its inner layout for the caller to fill, so the
// order of the calls is the order on the page.
QVBoxLayout* AuditDetailFrame::section(const QString& title, const QString& name) {
    auto* box = new QGroupBox(QStringLiteral("  ") + title + QStringLiteral("  "), page_);
    box->setObjectName(name);
    box->setFont(th::qfont(th::FONT_SEC_TITLE));
    // `name` is also the selector in the style sheet, so the border and title rules reach this box
    // alone and not the widgets in it. It must therefore be usable as a style sheet id.
    box->setStyleSheet(
        QStringLiteral("QGroupBox#%1 { background: %2; border: 1px solid %3; border-radius: 4px; "
                       "margin-top: 12px; padding-top: 10px; }"
                       "QGroupBox#%1::title { subcontrol-origin: margin; left: 10px; color: %4; "
                       "background: %5; }")
            .arg(name, th::CLR_SUB_BG, th::CLR_BORDER, th::CLR_TEXT, th::CLR_BG));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(14, 10, 14, 12);
    v->setSpacing(6);
    column_->addWidget(box);
    return v;
}

void AuditDetailFrame::_build_ui() {
    QVBoxLayout* body = build_screen_body(this, &page_, true, QStringLiteral("監査詳細"));
    // The shared body names its scroll area "home_scroll"; here it gets this screen's own name.
    // With no sideways scrolling of the page, a table too wide for it uses its own horizontal bar,
    // which TableHeight allows for.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("home_scroll"))) {
        scroll->setObjectName(QStringLiteral("audit_scroll"));
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    column_ = new QVBoxLayout;
    column_->setContentsMargins(th::PAD_WIN, th::PAD_SEC / 2, th::PAD_WIN, th::PAD_SEC);
    column_->setSpacing(10);
    body->addLayout(column_);
    // The stretch after the column takes the spare height, so a short page stays at the top.
    body->addStretch(1);

    const auto req = intake::RequestRepo::get_by_request_id(app_.cfg(), request_id_);
    // An unknown id leaves only the message on the page; the audit is not computed and no section
    // is built.
    if (!req) {
        QLabel* l = label(M::NOT_FOUND, th::CLR_STATUS_DANGER, th::FONT_H2);
        l->setObjectName(QStringLiteral("audit_not_found"));
        column_->addWidget(l);
        return;
    }
    const audit::AuditResult result = audit::compute_audit_for_case(app_.cfg(), request_id_);

    auto* back = new QPushButton(M::BACK_LINK, page_);
    back->setObjectName(QStringLiteral("audit_back"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFont(th::qfont(th::FONT_BODY));
    back->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                       "none; padding: 0; text-align: left; }"
                                       "QPushButton:hover { color: %2; }")
                            .arg(th::CLR_MUTED, th::CLR_TEXT));
    // The frame is the context of the connection, so the lambda that captures it is disconnected
    // when the frame is destroyed.
    connect(back, &QPushButton::clicked, this, [this] { app_.show_home_auditor(); });
    column_->addWidget(back, 0, Qt::AlignLeft);

    build_summary(*req, result);
    build_checklist(result.checklist);
    build_table(M::warnings_table(result.warnings));
    build_table(M::timeline_table(result.timeline));
    build_table(M::status_table(result.transition_logs));
    build_table(M::file_table(result.file_logs));
    build_table(M::approval_table(result.approval_logs));
}

void AuditDetailFrame::build_summary(const intake::Request& req, const audit::AuditResult& r) {
    QVBoxLayout* box = section(QStringLiteral("監査サマリー"), QStringLiteral("audit_summary"));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(40);
    const auto fill = [](QGridLayout* g, const std::vector<AuditSummaryLine>& lines, bool bold) {
        int row = 0;
        for (const auto& line : lines) {
            QLabel* name = label(line.name + QStringLiteral(":"), th::CLR_MUTED);
            name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->addWidget(name, row, 0);
            // A long title or name gives way, whole in the tooltip (the rule of the case rows).
            auto* value = new GiveWayLabel(Qt::ElideRight);
            value->setText(line.value);
            QFont f = th::qfont(th::FONT_BODY);
            f.setBold(bold);
            value->setFont(f);
            value->setStyleSheet(QStringLiteral("color: %1;").arg(line.colour));
            value->setObjectName(QStringLiteral("audit_value_") + line.name);
            g->addWidget(value, row++, 1);
        }
        // The value column takes the spare width and the empty row after the last line takes the
        // spare height. The right grid has 3 lines beside 5 on the left, so its row 3 stretches
        // and its lines stay at the top.
        g->setColumnStretch(1, 1);
        g->setRowStretch(row, 1);
        // Set here: a nested grid would take the column gap as its spacing.
        g->setHorizontalSpacing(10);
        g->setVerticalSpacing(6);
    };
    auto* left = new QGridLayout;
    fill(left, M::summary_left(req, app_.cfg().contract_type_label(req.contract_type)), false);
    auto* right = new QGridLayout;
    fill(right, M::summary_right(req, r), true);
    // The two halves share the width 3 to 2. The labels filled in above get their parent once
    // these layouts are joined to the box.
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    box->addLayout(columns);
    // Without flags the box ends here, with no empty badge line.
    if (r.flags.isEmpty()) return;
    auto* flags = new QHBoxLayout;
    flags->setSpacing(6);
    flags->addWidget(label(QStringLiteral("監査フラグ:"), th::CLR_MUTED));
    for (const QString& flag : r.flags) {
        QLabel* b = label(QStringLiteral(" ") + flag + QStringLiteral(" "), th::CLR_CARD,
                          th::FONT_MUTED, true);
        b->setObjectName(QStringLiteral("audit_flag_") + flag);
        // Keeps the badge colour readable as a property, without parsing the style sheet; both
        // must come from the same call.
        b->setProperty("badge_background", M::flag_background(flag));
        b->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 2px 2px;")
                             .arg(th::CLR_CARD, M::flag_background(flag)));
        flags->addWidget(b);
    }
    flags->addStretch(1);
    box->addLayout(flags);
}

void AuditDetailFrame::build_checklist(const audit::AuditChecklist& checklist) {
    QVBoxLayout* box = section(QStringLiteral("監査チェックリスト"), QStringLiteral("audit_checklist"));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(4);
    for (const AuditMark& m : M::legend()) {
        legend->addWidget(label(m.mark, m.colour, th::FONT_BODY, true));
        legend->addWidget(label(m.note, th::CLR_MUTED, th::FONT_MUTED));
        legend->addSpacing(14);
    }
    legend->addStretch(1);
    box->addLayout(legend);
    auto* divider = new QFrame(page_);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(th::CLR_DIVIDER));
    box->addWidget(divider);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const AuditChecklistLine& line : M::checklist(checklist)) {
        _insert_check_row(grid, row, line.label, line.mark.mark, line.mark.colour);
        // Only the legal review line carries a note; the other marks leave column 2 empty.
        if (!line.mark.note.isEmpty()) {
            QLabel* note = label(line.mark.note, th::CLR_MUTED, th::FONT_MUTED);
            note->setObjectName(QStringLiteral("check_note_") + line.label);
            grid->addWidget(note, row, 2);
        }
        ++row;
    }
    // Column 3 holds no widget. It takes the spare width, so mark, label and note stay together at
    // the left.
    grid->setColumnStretch(3, 1);
    box->addLayout(grid);
}

// The id of the spec names all parts: "audit_warnings" gives the box "audit_warnings_section" and
// then either the view "audit_warnings" or, without rows, the label "audit_warnings_empty".
void AuditDetailFrame::build_table(const AuditTableSpec& spec) {
    QVBoxLayout* box = section(spec.title, spec.id + QStringLiteral("_section"));
    if (spec.rows.empty()) {
        QLabel* l = label(spec.empty_text, spec.empty_colour);
        l->setObjectName(spec.id + QStringLiteral("_empty"));
        box->addWidget(l);
        return;
    }
    auto* model = new CaseTableModel(spec.columns, this);
    model->set_rows(spec.rows);
    QTableView* view = make_case_table(page_, model, true);
    view->setObjectName(spec.id);
    // The table is for reading only: rows cannot be selected and the view does not take keyboard
    // focus.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFocusPolicy(Qt::NoFocus);
    // With a maximum of 8, 3 rows give a table 3 rows high, and 20 rows give one 8 high that
    // scrolls. The view owns this object. The cast gives std::min two values of the same type.
    new TableHeight(view, std::min(static_cast<int>(spec.rows.size()), spec.max_rows));
    box->addWidget(view);
}

}  // namespace varrow::ui
