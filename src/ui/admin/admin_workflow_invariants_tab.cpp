/*
 * Shows the outcome of one invariant check as a coloured list with a detail pane below. _refresh()
 * reads the runtime settings, runs the check on source_, keeps its reports in _reports and adds a
 * row per result, keyed by case id. Selecting a row looks that id up in _reports and renders the
 * report found. Rows and reports must therefore come from the same run, which is why _refresh()
 * replaces both together.
 */
#include "ui/admin/admin_workflow_invariants_tab.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/admin/admin_guard.h"
#include "ui/admin/admin_list.h"
#include "ui/admin/workflow_invariants_model.h"
#include "ui/shell/app.h"
#include "util/errors.h"
#include "workflow/workflow_runtime_repository.h"

namespace varrow::ui {

using namespace invariant_texts;

AdminWorkflowInvariantsTab::AdminWorkflowInvariantsTab(QWidget* parent, App& app_ref,
                                                       InvariantSource source)
    : QWidget(parent), app(app_ref), source_(std::move(source)) {
    setObjectName(QStringLiteral("invariants_tab"));
    _build_ui();
    // Needs the widgets that _build_ui() creates. This first check runs outside run_guarded(), so
    // an exception leaving it would reach whoever constructs the tab.
    _refresh();
}

void AdminWorkflowInvariantsTab::_build_ui() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(TITLE, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("invariants_summary"));
    // A label left on automatic format would render text that looks like HTML as markup.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_MUTED));
    header->addSpacing(12);
    header->addWidget(summary_);
    header->addStretch(1);
    auto* recheck = new QPushButton(RECHECK, this);
    recheck->setObjectName(QStringLiteral("invariants_recheck"));
    header->addWidget(recheck);
    col->addLayout(header);

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    settings_ = new QLabel(this);
    settings_->setObjectName(QStringLiteral("invariants_settings"));
    settings_->setTextFormat(Qt::PlainText);
    settings_->setFont(small);
    settings_->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_MUTED));
    col->addWidget(settings_);

    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const auto centre = Qt::AlignHCenter | Qt::AlignVCenter;
    // Cells are placed by position, so this column order must match the order of the cells in each
    // InvariantRow. Asking for 14 rows gives a minimum height of 4, and no column gets narrower
    // than 40 pixels.
    list_ = make_admin_list(this, QStringLiteral("invariants_list"),
                            {{QStringLiteral("case_id"), 70, right},
                             {QStringLiteral("request_id"), 140},
                             {QStringLiteral("instance.status"), 90},
                             {QStringLiteral("actual_status"), 120},
                             {QStringLiteral("expected_status"), 120},
                             {QStringLiteral("検査"), 50, centre},
                             {QStringLiteral("違反コード"), 300}},
                            14, 40);
    col->addWidget(list_, 1);

    auto* box = new QGroupBox(DETAIL_BOX, this);
    auto* box_col = new QVBoxLayout(box);
    detail_ = new QPlainTextEdit(box);
    detail_->setObjectName(QStringLiteral("invariants_detail"));
    detail_->setReadOnly(true);
    detail_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detail_->setWordWrapMode(QTextOption::WordWrap);
    QFont mono(QStringLiteral("Consolas"), 9);
    // Lets Qt choose another monospaced family where Consolas is not installed.
    mono.setStyleHint(QFont::Monospace);
    detail_->setFont(mono);
    // Room for eight lines plus 12 pixels: a line spacing of 14 gives 8 * 14 + 12 = 124. Longer
    // details scroll.
    detail_->setFixedHeight(QFontMetrics(mono).lineSpacing() * 8 + 12);
    box_col->addWidget(detail_);
    col->addWidget(box);

    auto* note = new QLabel(NOTE, this);
    note->setFont(small);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_MUTED));
    col->addWidget(note);

    connect(recheck, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("再検査に失敗しました"), [this] { _refresh(); });
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { _on_row_select(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { _on_row_double_click(); });
}

QString AdminWorkflowInvariantsTab::summary_text() const { return summary_->text(); }
QString AdminWorkflowInvariantsTab::settings_text() const { return settings_->text(); }
QString AdminWorkflowInvariantsTab::detail_text() const { return detail_->toPlainText(); }

void AdminWorkflowInvariantsTab::_refresh() {
    // Clearing a list with a selected row changes the selection. Signals are held back so that
    // _on_row_select() does not run in the middle of the refresh; the pane is reset at the end
    // instead.
    list_->blockSignals(true);
    list_->clear();
    list_->blockSignals(false);
    _reports.clear();
    // Caught separately, so unreadable settings cost just this line and the check below still
    // runs.
    try {
        settings_->setText(runtime_settings_line(
            workflow::WorkflowRuntimeSettingsRepo::get_singleton(app.cfg())));
    } catch (const std::exception&) {
        settings_->setText(SETTINGS_FAILED);
    }
    InvariantCheck check = run_invariant_check(app.cfg(), source_);
    // Only the reports are moved out; check.rows and check.summary are still read below.
    _reports = std::move(check.reports);
    for (const InvariantRow& r : check.rows) {
        QTreeWidgetItem* item = add_admin_row(list_, r.cells, r.case_id);
        const QColor colour(r.ok ? COLOR_OK : COLOR_NG);
        // Foreground is set per column in a QTreeWidgetItem, so colouring a row means visiting
        // each cell.
        for (int c = 0; c < r.cells.size(); ++c) item->setForeground(c, colour);
        item->setData(0, Qt::UserRole + 1, r.ok ? QStringLiteral("ok") : QStringLiteral("ng"));
    }
    summary_->setText(check.summary);
    // The new rows start unselected, so the pane must not keep the detail of the previous run.
    _clear_detail();
}

void AdminWorkflowInvariantsTab::_on_row_select() {
    const auto items = list_->selectedItems();
    if (items.isEmpty()) {
        _clear_detail();
        return;
    }
    bool number = false;
    // number turns false when the key does not convert. Without that test the resulting 0 could
    // match a report whose id is 0.
    const qint64 id = items.first()->data(0, Qt::UserRole).toLongLong(&number);
    if (number)
        for (const auto& r : _reports)
            if (r.case_db_id == id) {
                _render_detail(r);
                return;
            }
    _clear_detail();
}

void AdminWorkflowInvariantsTab::_render_detail(const workflow::InvariantReport& report) {
    detail_->setPlainText(invariant_detail_text(report));
}

void AdminWorkflowInvariantsTab::_clear_detail() { detail_->setPlainText(NO_SELECTION); }

}  // namespace varrow::ui
