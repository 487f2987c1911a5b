// The case detail screen's right pane: its header, its four contents (placeholder, post-create
// guide, diagnostic card, 稟議書 preview), and the sizing rules of both panes.
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "engine/decision_memo/models.h"
#include "engine/decision_memo/renderer_preview.h"
#include "engine/decision_memo/service.h"
#include "intake/repository.h"
#include "ui/case/context_pane_model.h"
#include "ui/case/detail_frame.h"
#include "ui/case/detail_frame_sections.h"
#include "ui/case/detail_labels.h"
#include "ui/risk/risk_card_widget.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "ui/shell/wrap_label.h"
#include "util/errors.h"

// Fills and refills the right pane of the case screen. Whatever is to be shown goes through
// _set_context first, which empties the content widget and records the title, kind and data; the
// new widgets are then added to the same content_box. _reload_context reads that record to decide
// what to rebuild, so a content that skipped _set_context would be reloaded as its predecessor.
// Failures while loading or building are logged and end in a message or a simpler content inside
// the pane. Resizes are answered through timers, which move the divider or wrap the labels again
// at the width then measured.
Q_LOGGING_CATEGORY(lcContext, "ui.detail_frame.context")

namespace varrow::ui {

using detail_labels::plain;
using detail_labels::styled;
using detail_labels::wrapped;
using M = ContextPaneModel;

namespace {

// A text control of the pane's header: one colour at rest, another under the pointer; a left
// click runs its command.
class HeaderLink : public QLabel {
  public:
    // Plain text is set before the text itself, so markup characters in a caption are shown
    // literally instead of being read as rich text.
    HeaderLink(const QString& text, QString rest, QString hover, std::function<void()> fn)
        : rest_(std::move(rest)), hover_(std::move(hover)), fn_(std::move(fn)) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // The parameter has been moved from by now, so the colour is read from the member.
        paint(rest_);
    }

  protected:
    void enterEvent(QEnterEvent* e) override {
        paint(hover_);
        QLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        paint(rest_);
        QLabel::leaveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must still be inside the label: pressing, dragging off and letting go runs
        // nothing. An empty fn_ is skipped, since calling an empty std::function throws.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && fn_)
            fn_();
        // The label is used again after fn_ returns, so a command must not delete it directly.
        // Both links of this pane sit in the header, which _clear_context_content does not touch.
        QLabel::mouseReleaseEvent(e);
    }

  private:
    // Works on a copy of the current palette and replaces the text colour alone, so other palette
    // roles set on the label are kept.
    void paint(const QString& colour) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, QColor(colour));
        setPalette(p);
    }
    QString rest_;
    QString hover_;
    std::function<void()> fn_;
};

// The line is returned without a parent; the layout it is added to gives it one, and with that its
// owner.
QFrame* rule_line(const QString& colour) {
    auto* f = new QFrame;
    f->setFixedHeight(1);
    paint_background(f, colour);
    return f;
}

}  // namespace

// ---------------------------------------------------------------- the pane

void DetailFrame::_init_context_panel(QWidget* pane) {
    auto* box = new QVBoxLayout(pane);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    auto* header = new QFrame(pane);
    header->setObjectName(QStringLiteral("ctx_header"));
    header->setFixedHeight(M::HEADER_HEIGHT);
    paint_background(header, theme::CLR_SUB_BG);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 0, 12, 0);
    // Created empty: the _set_context call made by the guide or the placeholder at the end of this
    // method puts in the first title.
    ctx_->title_label = styled(QString(), theme::CLR_TEXT, true);
    ctx_->title_label->setObjectName(QStringLiteral("ctx_title"));
    h->addWidget(ctx_->title_label);
    h->addStretch();
    auto* reload = new HeaderLink(M::BTN_RELOAD, theme::CLR_MUTED, theme::CLR_TEXT,
                                  [this] { _reload_context(); });
    reload->setObjectName(QStringLiteral("ctx_reload"));
    h->addWidget(reload);
    h->addSpacing(12);
    auto* close = new HeaderLink(M::BTN_CLOSE, theme::CLR_SUBTLE, theme::CLR_STATUS_DANGER,
                                 [this] { _clear_context(); });
    close->setObjectName(QStringLiteral("ctx_close"));
    h->addWidget(close);
    box->addWidget(header);
    box->addWidget(rule_line(theme::CLR_BORDER));

    ctx_->_ctx_canvas = new QScrollArea(pane);
    ctx_->_ctx_canvas->setObjectName(QStringLiteral("ctx_canvas"));
    // The content widget follows the viewport's width, so narrowing the pane narrows the labels'
    // room and their wrap widths have to be worked out again.
    ctx_->_ctx_canvas->setWidgetResizable(true);
    ctx_->_ctx_canvas->setFrameShape(QFrame::NoFrame);
    // A card that stays wider than the narrowest pane can still be scrolled to its edge.
    ctx_->_ctx_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ctx_->_ctx_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ctx_->_ctx_content = new QWidget;
    ctx_->_ctx_content->setObjectName(QStringLiteral("ctx_content"));
    paint_background(ctx_->_ctx_content, theme::CLR_SUB_BG);
    ctx_->content_box = new QVBoxLayout(ctx_->_ctx_content);
    ctx_->content_box->setContentsMargins(12, 12, 12, 12);
    ctx_->content_box->setSpacing(6);
    ctx_->content_box->setAlignment(Qt::AlignTop);
    ctx_->_ctx_canvas->setWidget(ctx_->_ctx_content);
    // Events are filtered on the viewport rather than on the scroll area: its width leaves out a
    // visible vertical scroll bar, and it is the width _ctx_wrap measures.
    ctx_->_ctx_canvas->viewport()->installEventFilter(this);
    box->addWidget(ctx_->_ctx_canvas, 1);
    // _on_ctx_resize uses this timer without a null test, so it has to exist before that method
    // can run.
    ctx_->_ctx_resize_after_id = clock().make_timer();

    // A guide that throws half way falls through to the placeholder, whose _set_context clears the
    // widgets already added. The pane therefore starts with one complete content or the other.
    if (initial_panel_ == QLatin1String("post_create_guide")) {
        try {
            _show_post_create_guide();
            return;
        } catch (const std::exception& e) {
            qCWarning(lcContext).noquote() << "post-create guide failed: " << util::error_text(e);
        }
    }
    _show_context_placeholder();
}

// Gives null while the pane's state or its scroll area does not exist yet, so it can be asked
// before _init_context_panel has run.
QObject* DetailFrame::ctx_canvas_viewport() const {
    return ctx_ && ctx_->_ctx_canvas ? ctx_->_ctx_canvas->viewport() : nullptr;
}

// These three report what _set_context last recorded, not what the widgets show. In this file only
// the diagnostic card passes data along.
QString DetailFrame::ctx_title() const { return ctx_->_ctx_title_var; }
QString DetailFrame::ctx_kind() const { return ctx_->_ctx_current_kind; }
std::optional<util::Json> DetailFrame::ctx_data() const { return ctx_->_ctx_current_data; }

// Detaching a widget also takes its item out of content_box. Only direct child widgets are
// handled: a spacer or nested layout put straight into content_box would outlive the clearing and
// push the next content down, so contents should add widgets.
void DetailFrame::_clear_context_content() {
    if (!ctx_->_ctx_content) return;
    // Taken out at once, deleted later: the button that asked for the switch may be among them.
    for (QWidget* w : ctx_->_ctx_content->findChildren<QWidget*>(QString(),
                                                                 Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    // _adjust_card_for_context sets these margins to 0 for a card; without the reset the next
    // placeholder or preview would touch the pane's edges.
    ctx_->content_box->setContentsMargins(12, 12, 12, 12);
}

// Clears before recording, so callers must add their widgets after this call; anything added
// earlier is thrown away.
void DetailFrame::_set_context(const QString& title, const QString& kind,
                               const std::optional<util::Json>& data) {
    _clear_context_content();
    ctx_->_ctx_title_var = title;
    ctx_->_ctx_current_kind = kind;
    ctx_->_ctx_current_data = data;
    if (ctx_->title_label) ctx_->title_label->setText(title);
}

// Appends and clears nothing. After a fresh _set_context the message stands alone; from the
// guide's card button it appears below the three buttons, which stay usable.
void DetailFrame::_ctx_show_empty(const QString& message) {
    QLabel* l = wrapped(message, theme::CLR_STATUS_DANGER, _ctx_wrap());
    l->setObjectName(QStringLiteral("ctx_error"));
    ctx_->content_box->addWidget(l);
}

// Closing leaves the pane open and returns it to the placeholder, whose kind NONE also gives the
// reload link nothing to do.
void DetailFrame::_clear_context() { _show_context_placeholder(); }

// The diagnostic card is rebuilt from the recorded JSON without fetching it again, while the
// preview reads the latest memo anew. The card gets a copy of the JSON because _set_context
// assigns to the recorded value while the method is still using its argument. Placeholder and
// guide have kind NONE and are left as they are.
void DetailFrame::_reload_context() {
    if (ctx_->_ctx_current_kind == ContextKind::DIAGNOSTIC && ctx_->_ctx_current_data)
        _show_diagnostic_in_context(util::Json(*ctx_->_ctx_current_data));
    else if (ctx_->_ctx_current_kind == ContextKind::RINGI)
        _show_ringi_in_context();
}

void DetailFrame::_show_context_placeholder() {
    _set_context(M::TITLE_PLACEHOLDER, ContextKind::NONE);
    QVBoxLayout* box = ctx_->content_box;
    QLabel* heading = styled(M::PH_HEADING, theme::CLR_MUTED, true);
    heading->setObjectName(QStringLiteral("ctx_placeholder_heading"));
    box->addWidget(heading);
    // The pairs are a bold caption and a muted description. They become plain labels with no
    // command attached, unlike the links in the header.
    const std::pair<QString, QString> items[] = {
        {QStringLiteral("詳細診断を見る →"), QStringLiteral("リスク評価・改善チェック・タグ詳細")},
        {QStringLiteral("稟議書プレビュー →"), QStringLiteral("稟議書本文・判断・リスク対応")}};
    for (const auto& [bold, muted] : items) {
        auto* item = new QFrame;
        paint_background(item, theme::CLR_SUB_BG);
        auto* v = new QVBoxLayout(item);
        v->setContentsMargins(8, 6, 8, 6);
        v->setSpacing(2);
        v->addWidget(styled(bold, theme::CLR_TEXT, true));
        v->addWidget(styled(muted, theme::CLR_MUTED));
        box->addWidget(item);
    }
    box->addWidget(rule_line(theme::CLR_BORDER));
    box->addWidget(styled(QStringLiteral("今後追加予定"), theme::CLR_BORDER));
    box->addWidget(styled(QStringLiteral("  差分比較"), theme::CLR_BORDER));
    box->addWidget(styled(QStringLiteral("  ステータス履歴"), theme::CLR_BORDER));
}

// Recorded as kind NONE, so the reload link does not rebuild the guide. The wrap width is measured
// once here, and later resizes are handled by _reapply_ctx_wraplengths.
void DetailFrame::_show_post_create_guide() {
    _set_context(M::TITLE_GUIDE, ContextKind::NONE);
    QVBoxLayout* box = ctx_->content_box;
    const int wrap = _ctx_wrap();
    QLabel* heading = styled(M::TITLE_GUIDE, theme::CLR_TEXT, true, 13);
    heading->setObjectName(QStringLiteral("ctx_guide_heading"));
    box->addWidget(heading);
    box->addWidget(wrapped(M::GUIDE_INTRO, theme::CLR_TEXT, wrap));
    for (const QString& step : {M::GUIDE_STEP1, M::GUIDE_STEP2}) {
        QLabel* l = wrapped(step, theme::CLR_TEXT, wrap);
        l->setIndent(12);
        box->addWidget(l);
    }
    box->addWidget(rule_line(theme::CLR_BORDER));
    QWidget* host = ctx_->_ctx_content;
    auto* card = make_primary_button(host, M::BTN_GUIDE_CARD, [this] {
        // The result is fetched at the click, not when the guide is built. A failed fetch is
        // logged and then treated like a missing result. gw is local to the command, so it
        // survives the removal of the guide's widgets when the card replaces them.
        std::optional<util::Json> gw;
        try {
            gw = _fetch_gateway_result();
        } catch (const std::exception& e) {
            qCWarning(lcContext).noquote() << "gateway result not fetched: " << util::error_text(e);
        }
        if (gw)
            _show_diagnostic_in_context(*gw);
        else
            _ctx_show_empty(M::GUIDE_NO_RESULT);
    });
    card->setObjectName(QStringLiteral("ctx_guide_card"));
    // Presses the memo section's own button, so creation takes the same path from both places; if
    // that button is disabled, click() does nothing. When the section has no such button, an error
    // dialog says so.
    auto* memo = make_primary_button(host, M::BTN_GUIDE_MEMO, [this] {
        if (memo_->_btn_decision_memo_create)
            memo_->_btn_decision_memo_create->click();
        else
            show_error(this, M::GUIDE_NO_MEMO_BUTTON, QStringLiteral("エラー"));
    });
    memo->setObjectName(QStringLiteral("ctx_guide_memo"));
    auto* home = make_secondary_button(host, M::BTN_GUIDE_HOME, [this] {
        // Qt does not support exceptions leaving a slot, so a failed navigation is logged here and
        // the guide stays on screen.
        try {
            app_.navigate_home();
        } catch (const std::exception& e) {
            qCWarning(lcContext).noquote() << "navigate home failed: " << util::error_text(e);
        }
    });
    home->setObjectName(QStringLiteral("ctx_guide_home"));
    for (QPushButton* b : {card, memo, home}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->addWidget(b);
    }
}

// Title, kind and data are recorded before the card is built. If building fails, the reload link
// therefore still has the JSON and can try again. The card reports saved actions back through
// _on_action_saved_callback.
void DetailFrame::_show_diagnostic_in_context(const util::Json& gateway_result) {
    _set_context(M::TITLE_DIAGNOSTIC, ContextKind::DIAGNOSTIC, gateway_result);
    try {
        risk::RiskCardFrame* card = risk::build_rich_card(
            ctx_->_ctx_content, gateway_result, request_id_, role_, {},
            [this](const QString& kind) { _on_action_saved_callback(kind); });
        // A null card and an exception are told apart by their messages: CARD_NOT_BUILT here,
        // CARD_FAILED in the handler below.
        if (!card) {
            _ctx_show_empty(M::CARD_NOT_BUILT);
            return;
        }
        card->setObjectName(QStringLiteral("ctx_card"));
        _adjust_card_for_context(card);
    } catch (const std::exception& e) {
        qCWarning(lcContext).noquote() << "diagnostic card failed: " << util::error_text(e);
        _ctx_show_empty(M::CARD_FAILED);
    }
}

// The wrap width is taken from the viewport, so changing the margins just before does not alter
// it.
void DetailFrame::_adjust_card_for_context(QWidget* card) {
    if (!card) return;
    // The card's own spacing becomes 8 pixels and it fills the content: at the pane's narrowest
    // the check rows (entries narrowed to 30 characters) still fit.
    ctx_->content_box->setContentsMargins(0, 0, 0, 0);
    if (QLayout* l = card->layout()) l->setContentsMargins(8, 8, 8, 8);
    adjust_widget_tree(card, _ctx_wrap(), M::CTX_REWRAP_THRESHOLD, true);
}

// ---------------------------------------------------------------- the 稟議書 preview

void DetailFrame::_show_ringi_in_context() {
    // Recording RINGI first lets the reload link look for a memo again even when none is found
    // now.
    _set_context(M::TITLE_RINGI, ContextKind::RINGI);
    QVBoxLayout* box = ctx_->content_box;
    std::optional<engine::LatestMemo> memo;
    try {
        // A read failure leaves memo empty, so it ends in the same "none" message as a request
        // without a memo; only the debug log tells the two apart.
        memo = engine::get_latest_decision_memo(request_id_);
    } catch (const std::exception& e) {
        qCDebug(lcContext).noquote() << "memo unreadable: " << util::error_text(e);
    }
    if (!memo) {
        QLabel* l = styled(M::RINGI_NONE, theme::CLR_MUTED);
        l->setAlignment(Qt::AlignCenter);
        l->setObjectName(QStringLiteral("ctx_ringi_none"));
        box->addWidget(l);
        return;
    }

    const auto bar = M::status_bar(memo->status);
    auto* status = new QFrame;
    status->setObjectName(QStringLiteral("ctx_ringi_status"));
    paint_background(status, bar.bg);
    auto* sh = new QHBoxLayout(status);
    sh->setContentsMargins(8, 4, 8, 4);
    QLabel* badge = styled(bar.badge, bar.fg, true);
    badge->setObjectName(QStringLiteral("ctx_ringi_badge"));
    sh->addWidget(badge);
    sh->addWidget(styled(MemoSectionModel::version_text(memo->version_no), theme::CLR_MUTED));
    if (!memo->created_at.isEmpty())
        sh->addWidget(styled(QStringLiteral("作成: ") + MemoSectionModel::created_text(memo->created_at),
                             theme::CLR_MUTED));
    // The stretch keeps badge, version and date to the left and pushes a stale mark, if there is
    // one, to the right edge.
    sh->addStretch();
    if (memo->is_stale) {
        QLabel* st = styled(MemoSectionModel::STALE_MARK, theme::CLR_STATUS_WARN, true);
        st->setObjectName(QStringLiteral("ctx_ringi_stale"));
        sh->addWidget(st);
    }
    box->addWidget(status);

    // The stored preview is the starting value and the fallback: if parsing or rendering below
    // throws, this text is shown instead.
    QString text = memo->preview_text;
    try {
        // The memo may be stored as an object or as a JSON string that itself holds the object.
        // For {"a":1} the first parse is enough; for "{\"a\":1}" it yields a string, which is
        // parsed a second time. Anything else, such as [1], is rejected below and the stored
        // preview is used.
        const util::Json stored = util::json_parse(memo->memo_json);
        util::Json obj = stored.is_string() ? util::json_parse(
                                                  QString::fromStdString(stored.get<std::string>()))
                                            : stored;
        if (!obj.is_object()) throw util::Error(QStringLiteral("memo_json is not an object"));
        engine::DecisionMemoDocument doc = engine::_dict_to_document(obj);
        // The background is chosen in order: text typed in the form, the memo's own, then the
        // request's. With typed "A" and memo "B" the preview shows "A"; with nothing typed it
        // shows "B"; with nothing typed and a memo background of blanks, the request is looked up.
        // The choice goes into the local doc and is not written back to the memo here.
        const QString typed = _ringi_bg_get_real();
        if (!typed.isEmpty()) {
            doc.background_override = typed;
        } else if (doc.background_override.trimmed().isEmpty()) {
            // This lookup has its own handler so that its failure costs just the background; in
            // the outer one it would discard the whole rendering.
            try {
                if (const auto req = intake::RequestRepo::get_by_request_id(app_.cfg(), request_id_))
                    doc.background_override = req->ringi_background;
            } catch (const std::exception&) {
                // The stored background is a fallback only.
            }
        }
        text = engine::render_ringi_preview(doc, role_);
    } catch (const std::exception& e) {
        qCDebug(lcContext).noquote() << "preview not rendered for the viewer: "
                                     << util::error_text(e);
        text = memo->preview_text;
    }
    // Text of nothing but whitespace counts as empty. The status bar is already in place above the
    // message.
    if (text.trimmed().isEmpty()) {
        QLabel* l = styled(M::RINGI_EMPTY, theme::CLR_MUTED);
        l->setObjectName(QStringLiteral("ctx_ringi_empty"));
        box->addWidget(l);
        return;
    }
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("ctx_ringi_body"));
    box->addWidget(body);
    _render_ringi_rich(body, text);
}

// Turns the text into one coloured block per parsed section, stacked without spacing inside a
// common card. The container must not have a layout yet, because one is installed on it here.
void DetailFrame::_render_ringi_rich(QWidget* container, const QString& text) {
    auto* outer = new QVBoxLayout(container);
    outer->setContentsMargins(M::SECTION_PAD_X, 0, M::SECTION_PAD_X, 0);
    outer->setSpacing(0);
    auto* body = new QFrame(container);
    body->setObjectName(QStringLiteral("ringi_body_block"));
    paint_background(body, theme::CLR_CARD);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    outer->addWidget(body);

    const auto sections = M::parse_ringi_sections(text);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const RingiSection& s = sections[i];
        // The gap goes before headed sections other than the first, so text without a heading
        // stays joined to the block above it.
        if (i > 0 && !s.heading.isEmpty()) v->addSpacing(4);
        auto* block = new QFrame(body);
        block->setObjectName(QStringLiteral("ringi_section"));
        // The blocks share one object name; the dynamic property carries the heading, so a
        // particular block can be told from the others.
        block->setProperty("heading", s.heading);
        paint_background(block, s.bg);
        auto* bv = new QVBoxLayout(block);
        bv->setContentsMargins(0, 4, 0, 6);
        bv->setSpacing(2);
        if (!s.heading.isEmpty()) {
            auto* row = new QWidget(block);
            auto* rh = new QHBoxLayout(row);
            rh->setContentsMargins(0, 0, M::CONTENT_PAD_X, 0);
            rh->setSpacing(8);
            auto* stripe = new QFrame(row);
            // Only the width is fixed, so the stripe grows with the height of the heading beside
            // it.
            stripe->setFixedWidth(3);
            paint_background(stripe, s.heading_colour);
            rh->addWidget(stripe);
            QLabel* hl = styled(s.heading, s.heading_colour, true, s.larger ? 12 : 0);
            hl->setObjectName(QStringLiteral("ringi_heading"));
            rh->addWidget(hl, 1);
            bv->addWidget(row);
        }
        auto* lines = new QVBoxLayout;
        lines->setContentsMargins(M::CONTENT_PAD_X, 0, M::CONTENT_PAD_X, 0);
        lines->setSpacing(2);
        for (const RingiLine& line : s.lines) {
            // The lines start from the constant CTX_WRAP instead of the measured width; the resize
            // pass reaches them later as descendants of the content widget.
            QLabel* l = wrapped(line.text, line.colour, M::CTX_WRAP, line.bold);
            l->setObjectName(QStringLiteral("ringi_line"));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            lines->addWidget(l, 0, Qt::AlignLeft);
        }
        bv->addLayout(lines);
        v->addWidget(block);
    }
    outer->addWidget(rule_line(theme::CLR_BORDER));
}

// ---------------------------------------------------------------- sizing

int DetailFrame::_compute_sash_position(int width) { return DetailModel::compute_sash_position(width); }

// Sets both sizes so that, with the handle, they add up to the splitter's width: a total of 1000
// with left 600 and a handle of 6 leaves 394 for the right pane.
void DetailFrame::_apply_sash_position() {
    try {
        if (!_paned) return;
        const int total = _paned->width();
        // A Qt child widget that has not been laid out is 100 pixels wide by default, so a width
        // up to that is not taken as the real one.
        if (total <= 100) return;
        const int left = _compute_sash_position(total);
        _paned->setSizes({left, total - left - _paned->handleWidth()});
    } catch (...) {
        // A failed placement leaves the divider where it is.
    }
}

// The divider is placed after SASH_DEBOUNCE_MS rather than inside the resize itself, and the width
// is read when the timer fires, not when it is started.
void DetailFrame::_on_paned_resize() {
    sash_timer_->start(M::SASH_DEBOUNCE_MS, [this] { _apply_sash_position(); });
}

// Without a scroll area the width passed on is 0, so M::ctx_wrap has to give a usable result for 0
// too. _left_wrap relies on M::left_wrap in the same way.
int DetailFrame::_ctx_wrap() const {
    const int w = ctx_->_ctx_canvas ? ctx_->_ctx_canvas->viewport()->width() : 0;
    return M::ctx_wrap(w);
}

int DetailFrame::_left_wrap() const {
    const int w = _left_canvas ? _left_canvas->viewport()->width() : 0;
    return M::left_wrap(w);
}

// Uses a timer of its own, separate from those for the divider and the left pane, so a pending
// pass for one does not replace a pass for another.
void DetailFrame::_on_ctx_resize() {
    ctx_->_ctx_resize_after_id->start(M::CTX_RESIZE_DEBOUNCE_MS,
                                      [this] { _reapply_ctx_wraplengths(); });
}

// Walks the whole content widget, whichever content it holds, so new contents need no resize code
// of their own as long as adjust_widget_tree can handle their labels.
void DetailFrame::_reapply_ctx_wraplengths() {
    adjust_widget_tree(ctx_->_ctx_content, _ctx_wrap(), M::CTX_REWRAP_THRESHOLD);
}

void DetailFrame::_on_left_resize() {
    wrap_timer_->start(M::LEFT_RESIZE_DEBOUNCE_MS, [this] { _reapply_left_wraplengths(); });
}

// The left pane's counterpart, with its own root widget, width rule and threshold; moving the
// divider changes both panes, so both passes are needed.
void DetailFrame::_reapply_left_wraplengths() {
    adjust_widget_tree(_left_inner, _left_wrap(), M::LEFT_REWRAP_THRESHOLD);
}

}  // namespace varrow::ui
