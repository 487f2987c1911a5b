/*
 * Builds the legal and approver homes as thin layers over CardHomeFrame, each supplying a model, a
 * card layout and a way to read counts. Each public constructor creates the model and delegates to
 * a private one, which shows the selection, loads the list with its filter and then updates the
 * row count.
 */
#include "ui/home/home_frames.h"

#include "ui/home/inline_list.h"
#include "ui/shell/app.h"

namespace varrow::ui {

namespace {

bool is_legal_manager(App& app) { return app.current_role() == QStringLiteral("legal_manager"); }

// Together the two rows name all seven keys of HomeLegalModel::card_specs().
CardLayout legal_layout() {
    CardLayout l;
    l.rows = {HomeLegalModel::first_row(), {"lq", "overdue", "unread"}};
    l.card_width = 180;
    l.card_height = 92;
    l.gap = 16;
    return l;
}

CardLayout approver_layout() {
    CardLayout l;
    l.rows = {{"rfa_waiting", "returned", "overdue", "completed"}};
    l.card_width = 170;
    l.card_height = 92;
    l.gap = 14;
    return l;
}

}  // namespace

// The role is read once, at construction, and fixes the title and the lmr card's filter for the
// life of this frame.
HomeLegalFrame::HomeLegalFrame(QWidget* parent, App& app)
    : HomeLegalFrame(parent, app, std::make_unique<HomeLegalModel>(is_legal_manager(app))) {}

// The base is initialised before model_, so title and selection are read while the parameter still
// owns the model. The later move transfers only the pointer, so the reference to the selection
// stays valid.
HomeLegalFrame::HomeLegalFrame(QWidget* parent, App& app, std::unique_ptr<HomeLegalModel> model)
    : CardHomeFrame(parent, app, "home_legal", model->title(), model->selection(), legal_layout(),
                    QStringLiteral("フィルタ解除")),
      model_(std::move(model)) {
    show_selection();
    list()->refresh(selection().filter());
    update_row_count();
}

void HomeLegalFrame::refresh() {
    refresh_with([](const ListContext& ctx) { return HomeLegalModel::read_counts(ctx); },
                 QStringLiteral("法務一覧の更新に失敗しました"));
}

HomeApproverFrame::HomeApproverFrame(QWidget* parent, App& app)
    : HomeApproverFrame(parent, app, std::make_unique<HomeApproverModel>()) {}

HomeApproverFrame::HomeApproverFrame(QWidget* parent, App& app,
                                     std::unique_ptr<HomeApproverModel> model)
    : CardHomeFrame(parent, app, "home_approver", QStringLiteral("決裁者ホーム"),
                    model->selection(), approver_layout(), QStringLiteral("決裁待ちに戻す")),
      model_(std::move(model)) {
    show_selection();
    list()->refresh(selection().filter());
    update_row_count();
}

void HomeApproverFrame::refresh() {
    refresh_with([](const ListContext& ctx) { return HomeApproverModel::read_counts(ctx); },
                 QStringLiteral("承認者一覧の更新に失敗しました"));
}

}  // namespace varrow::ui
