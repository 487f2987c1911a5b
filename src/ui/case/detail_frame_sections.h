#pragma once
// The state of the case detail screen's context pane and of its risk and memo sections: the
// widgets each builder creates (empty until then) and what the sections keep while the screen
// stands.
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "ui/case/memo_section_model.h"
#include "ui/shell/clock.h"
#include "util/json_text.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace varrow::ui {

struct DetailContextPane {
    QLabel* title_label = nullptr;       // bound to the title text
    QScrollArea* _ctx_canvas = nullptr;  // the scrolling canvas
    QWidget* _ctx_content = nullptr;     // the content container inside it
    QVBoxLayout* content_box = nullptr;
    QString _ctx_title_var;
    QString _ctx_current_kind;
    std::optional<util::Json> _ctx_current_data;
    std::unique_ptr<OneShotTimer> _ctx_resize_after_id;
};

struct DetailMemoSection {
    std::unique_ptr<MemoSectionModel> model;
    // Risk summary.
    std::optional<int> _risk_score;
    std::optional<util::Json> _risk_tags;
    QPointer<QLabel> _improvement_label;
    QPointer<QLabel> _action_status_label;
    // Memo section.
    QPointer<QPushButton> _btn_decision_memo_create;
    QPointer<QPushButton> recreate_button;
    QPointer<QPushButton> finalize_button;
    QPointer<QPushButton> export_button;
    QPointer<QLabel> message_label;
    QPointer<QPlainTextEdit> _ringi_bg_text;
    bool _ringi_bg_placeholder_active = false;
};

}  // namespace varrow::ui
