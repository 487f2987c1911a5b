/*
 * Shows the requester's cards above two tabs: the case list from the base class and a table of
 * cases whose approval document needs work. A refresh reads the card counts and then refills that
 * table, each with its own error handling, so a failure in the table does not discard the counts.
 * The code addresses the tabs by number, 0 for the list and 1 for the documents, which relies on
 * the second tab being added after the base has made the first.
 */
#include "ui/home/home_requester.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/home/case_table.h"
#include "ui/home/inline_list.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRequesterFrame, "ui.home_requester")

namespace varrow::ui {

namespace {

QLabel* plain(QWidget* parent, const QString& text, const QFont& font, const QString& colour) {
    return plain_label(parent, text, font, colour);
}

}  // namespace

HomeRequesterFrame::HomeRequesterFrame(QWidget* parent, App& app)
    : HomeRequesterFrame(parent, app, std::make_unique<HomeRequesterModel>()) {}

HomeRequesterFrame::HomeRequesterFrame(QWidget* parent, App& app,
                                       std::unique_ptr<HomeRequesterModel> model)
    : CardHomeFrame(parent, app, "home_requester", QStringLiteral("担当者ホーム"),
                    model->selection(),
                    [&app] {
                        // The layout is built in a lambda called on the spot, because the base
                        // needs it before this constructor's body runs.
                        CardLayout l;
                        l.rows = {{"action", "my_step", "legal_work", "decision", "completed"}};
                        l.title_button = QStringLiteral("＋ 新規依頼を作成");
                        // The handler keeps a reference to app, so app has to outlive this frame.
                        l.on_title_button = [&app] { app.show_new_request(); };
                        l.list_tab = QStringLiteral("案件一覧");
                        return l;
                    }(),
                    QStringLiteral("フィルタ解除")),
      model_(std::move(model)) {
    // Comes first so that the table and its model exist before anything can refresh or open a row.
    build_ringi_tab();
    show_selection();
    list()->refresh(selection().filter());
    update_row_count();
}

void HomeRequesterFrame::build_ringi_tab() {
    auto* page = new QWidget(notebook());
    page->setObjectName(QStringLiteral("ringi_page"));
    paint_background(page, theme::CLR_BG);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(0);
    col->addWidget(plain(page, QStringLiteral("決裁段階の案件で稟議対応が必要なもの"),
                         theme::qfont(theme::FONT_H3), theme::CLR_TEXT));
    col->addSpacing(2);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(0);
    // The colours repeat those of HomeRequesterModel::_classify_ringi_state(): red for a missing
    // document, the warning colour for both a draft and a stale one. A change there has to be
    // mirrored here.
    for (const auto& [text, colour] :
         std::vector<std::pair<QString, QString>>{{"未作成", theme::CLR_STATUS_DANGER},
                                                  {"下書きのみ", theme::CLR_STATUS_WARN},
                                                  {"要再作成（stale）", theme::CLR_STATUS_WARN}}) {
        legend->addWidget(plain(page, QStringLiteral("●"), theme::default_font(9, true), colour));
        legend->addSpacing(2);
        legend->addWidget(plain(page, text, theme::default_font(9), theme::CLR_MUTED));
        legend->addSpacing(12);
    }
    legend->addStretch(1);
    col->addLayout(legend);
    col->addSpacing(6);
    // The columns come from the same class that fills the rows, which keeps headings and cells in
    // step.
    ringi_model_ = new CaseTableModel(HomeRequesterModel::ringi_columns(), page);
    ringi_table_ = make_case_table(page, ringi_model_, true);
    ringi_table_->setObjectName(QStringLiteral("ringi_table"));
    // The clicked index is ignored; the handler works from the table's selection, just as the
    // buttons below do.
    connect(ringi_table_, &QTableView::doubleClicked, this, [this] { open_selected_ringi(); });
    col->addWidget(ringi_table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 4);
    QPushButton* make =
        make_primary_button(page, QStringLiteral("稟議書を作成 / 更新"), [this] { open_selected_ringi(); });
    make->setObjectName(QStringLiteral("ringi_edit"));
    // Both buttons open the case detail, since documents are created and updated there, as the
    // note beside them tells the user.
    QPushButton* open =
        make_secondary_button(page, QStringLiteral("案件詳細を開く"), [this] { open_selected_ringi(); });
    open->setObjectName(QStringLiteral("ringi_open"));
    buttons->addWidget(make);
    buttons->addSpacing(8);
    buttons->addWidget(open);
    buttons->addSpacing(12);
    buttons->addWidget(plain(page, QStringLiteral("※ 案件詳細の「決裁資料」セクションから作成・更新できます"),
                             theme::qfont(theme::FONT_MUTED), theme::CLR_MUTED));
    buttons->addStretch(1);
    col->addLayout(buttons);
    // Starts without a number; refresh_ringi_tab() adds one once the cases have been read.
    notebook()->addTab(page, HomeRequesterModel::ringi_tab_text(0));
}

// A card filters the case list, so that tab is brought forward first; otherwise a click made from
// the document tab would change a list the user cannot see.
void HomeRequesterFrame::click_card(const QString& key) {
    notebook()->setCurrentIndex(0);
    CardHomeFrame::click_card(key);
}

void HomeRequesterFrame::refresh() {
    refresh_with(
        [](const ListContext& ctx) {
            // Left empty when the assigned steps cannot be read. read_counts() then shows 0 on
            // that one card and the other four keep their real numbers.
            std::optional<int> my_step;
            try {
                my_step = static_cast<int>(
                    InlineListModel::_filter_user_assigned_workflow_steps(ctx).size());
            } catch (const std::exception&) {
                my_step.reset();
            }
            return HomeRequesterModel::read_counts(ctx, my_step);
        },
        QStringLiteral("担当者一覧の更新に失敗しました"),
        [this](const ListContext& ctx) {
            // Stops errors here so that a problem with the second tab ends as a log entry.
            try {
                refresh_ringi_tab(ctx);
            } catch (const std::exception& e) {
                qCWarning(lcRequesterFrame).noquote()
                    << QStringLiteral("稟議タブの更新に失敗しました\n") + util::error_text(e);
            }
        });
}

void HomeRequesterFrame::refresh_ringi_tab(const ListContext& ctx) {
    // Cleared before reading, so a failed read leaves an empty table rather than rows from an
    // earlier refresh.
    ringi_model_->set_rows({});
    std::vector<CaseRow> rows;
    try {
        rows = HomeRequesterModel::ringi_rows(ctx);
    } catch (const std::exception& e) {
        qCWarning(lcRequesterFrame).noquote()
            << QStringLiteral("稟議タブ: 案件取得エラー\n") + util::error_text(e);
        // Removes the old number from the tab, in line with the table that was just emptied.
        notebook()->setTabText(1, HomeRequesterModel::ringi_tab_text(0));
        return;
    }
    // Taken before the rows are moved away, because the vector's size cannot be relied on
    // afterwards.
    const int listed = static_cast<int>(rows.size());
    ringi_model_->set_rows(std::move(rows));
    notebook()->setTabText(1, HomeRequesterModel::ringi_tab_text(listed));
}

void HomeRequesterFrame::open_selected_ringi() {
    const QModelIndexList selected = ringi_table_->selectionModel()->selectedRows();
    // A button can be pressed with no row selected; nothing happens then.
    if (selected.isEmpty()) return;
    app_.show_detail(selected.first().data(CaseTableModel::RequestIdRole).toString(),
                     QStringLiteral("sales"));
}

}  // namespace varrow::ui
