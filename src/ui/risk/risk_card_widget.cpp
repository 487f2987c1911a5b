/*
 * Builds the widgets of the risk card and keeps them in step with a RiskCardModel, which holds the
 * state and the rules. build_rich_card reads the gateway result, makes the model and hands it to a
 * RiskCardFrame, whose constructor lays the widgets out once in build() and then fills them in
 * refresh(). Button, tick and link handlers call the model inside guarded() and then refresh(), so
 * outcomes come back through the model's texts, not through return values. Text entries only write
 * into the model. refresh() follows the label pointers stored in Parts, so build() must have run
 * first. RiskCardWindow puts the card in a scrolling top-level window, or shows a notice when the
 * result cannot be read.
 */
#include "ui/risk/risk_card_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "engine/layer1_intake/apps/styles.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"
#include "ui/shell/wrap_label.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRiskCardWidget, "engine.apps.risk_card_widget")

namespace varrow::ui::risk {

using engine::COLORS;

namespace {

// Families are tried in order, so a glyph missing from Noto Sans JP falls back to the theme's
// family, if one is set, and then to the application's default. The application font itself is
// copied, not changed.
QFont card_font(int points, bool bold = false) {
    QFont f = QApplication::font();
    QStringList families{QStringLiteral("Noto Sans JP")};
    if (!theme::font_family().isEmpty()) families << theme::font_family();
    families << f.family();
    f.setFamilies(families);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// The transparent background lets the box behind show through, which the header lines need because
// their box is filled with the level's colour.
QString label_css(const QString& colour) {
    return QStringLiteral("QLabel { color: %1; background: transparent; border: none; }")
        .arg(colour);
}

// Every text on the card is plain text: most of it comes from stored data.
QLabel* make_label(QWidget* parent, const QString& text, int points, const QString& colour,
                   bool bold = false, int wrap = 0, const QString& name = QString()) {
    // A positive wrap picks the wrapping label with that width; 0 gives a plain QLabel, which
    // breaks only where the text itself has line breaks.
    QLabel* l = wrap > 0 ? new WrapLabel(parent, wrap) : new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(card_font(points, bold));
    l->setStyleSheet(label_css(colour));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// An empty colour falls back to the normal text colour. An empty text hides the label, so a
// message that is not there takes no room in its layout.
void set_styled(QLabel* l, const Styled& s) {
    l->setText(s.text);
    l->setStyleSheet(label_css(s.color.isEmpty() ? COLORS.text : s.color));
    l->setVisible(!s.text.isEmpty());
}

QWidget* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(COLORS.border));
    return line;
}

// Widgets keep to the left edge of their column.
void add(QBoxLayout* into, QWidget* w, int stretch = 0) {
    into->addWidget(w, stretch, Qt::AlignLeft | Qt::AlignTop);
}

// The rule goes in through addWidget directly, because the alignment that add() sets would stop it
// from stretching over the full width of the card.
void section(QVBoxLayout* into, QWidget* parent, const QString& title, const QString& colour,
             const QString& name) {
    into->addSpacing(6);
    into->addWidget(rule(parent));
    add(into, make_label(parent, title, 10, colour, true, 0, name));
}

// The text is set before the caller connects textChanged, so filling in a loaded value does not
// write it back to the model.
QLineEdit* make_entry(QWidget* parent, int chars, const QString& text, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setFont(card_font(9));
    set_entry_width_chars(e, chars);
    e->setText(text);
    e->setObjectName(name);
    return e;
}

// A label that answers a click, for the evidence link.
class LinkLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // May stay empty; a click then does nothing beyond QLabel's own handling.
    std::function<void()> on_click;

  protected:
    // The callback runs before the base handler, which still uses this label. A callback must
    // therefore not delete the label or the card that holds it.
    void mouseReleaseEvent(QMouseEvent* ev) override {
        if (ev->button() == Qt::LeftButton && on_click) on_click();
        QLabel::mouseReleaseEvent(ev);
    }
};

// A handler's failure is logged and never leaves the event loop.
void guarded(const char* what, const std::function<void()>& fn) {
    // The failure ends here, so the caller goes on to its refresh() and the card shows whatever
    // state the model was left in. fn runs before guarded() returns, which is why handlers can
    // pass lambdas that capture by reference.
    try {
        fn();
    } catch (const std::exception& e) {
        qCWarning(lcRiskCardWidget).noquote()
            << QStringLiteral("%1 に失敗\n%2").arg(QString::fromUtf8(what), util::error_text(e));
    }
}

}  // namespace

// The labels that refresh() updates. The pointers do not own anything: the widgets belong to their
// Qt parents. A null pointer means that build() did not make the label for this result or role.
struct RiskCardFrame::Parts {
    QFrame* header = nullptr;
    // Labels inside the header box, recoloured together when the header style changes. The score
    // label is in this list and in header_score as well, since its text changes too.
    QList<QLabel*> header_lines;
    QLabel* header_score = nullptr;
    QLabel* projection = nullptr;
    QLabel* confirmed = nullptr;
    QLabel* removed = nullptr;
    // Stays null when the role gets no sales save button.
    QLabel* sales_message = nullptr;
    struct Block {
        QLabel* evidence = nullptr;
        QLabel* evidence_note = nullptr;
        QLabel* badge = nullptr;
        QLabel* legal_note = nullptr;
        // Stays null unless the legal controls are shown.
        QLabel* legal_message = nullptr;
    };
    // Same order and indexes as the model's data().checks, so one index serves both the widgets
    // and the model.
    std::vector<Block> blocks;
};

// build() leaves many labels empty and the header box unstyled, so refresh() must follow it before
// the card is shown.
RiskCardFrame::RiskCardFrame(std::unique_ptr<RiskCardModel> model, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), parts_(std::make_unique<Parts>()) {
    setObjectName(QStringLiteral("riskCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The object name in the selector keeps this background from spreading to the child widgets.
    setStyleSheet(QStringLiteral("QFrame#riskCard { background: %1; }").arg(COLORS.background));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    build();
    refresh();
}

// Defined here because Parts is complete only in this file, and deleting it through its owning
// pointer needs the complete type.
RiskCardFrame::~RiskCardFrame() = default;

// Runs once per card. Sections without content are left out entirely, and texts that can change
// later are kept in parts_ for refresh(). Code that adds a changing label has to store it there as
// well.
void RiskCardFrame::build() {
    RiskCardModel& m = *model_;
    // Taken from the level in the result, not from header_style(). The tag lines keep this colour
    // for the card's life, while refresh() recolours the header lines from the model's current
    // header style.
    const QString level_fg = engine::level_style(m.data().level).fg;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(4);

    // 1. Header box in the level's colours
    parts_->header = new QFrame(this);
    parts_->header->setObjectName(QStringLiteral("riskHeader"));
    auto* hl = new QVBoxLayout(parts_->header);
    hl->setContentsMargins(12, 10, 12, 10);
    parts_->header_score = make_label(parts_->header, m.header_text(), 18, level_fg, true, 0,
                                      QStringLiteral("riskHeaderScore"));
    hl->addWidget(parts_->header_score);
    parts_->header_lines << parts_->header_score;
    // The side line exists only when the model has a text for it; it joins header_lines so that it
    // follows later colour changes.
    if (const QString side = m.our_role_text(); !side.isEmpty()) {
        QLabel* l =
            make_label(parts_->header, side, 10, level_fg, false, 0, QStringLiteral("riskOurRole"));
        hl->addWidget(l);
        parts_->header_lines << l;
    }
    root->addWidget(parts_->header);

    // 2. The level's description
    if (const QString d = m.description(); !d.isEmpty())
        add(root, make_label(this, d, 10, COLORS.text_muted, false, 560,
                             QStringLiteral("riskDescription")));

    // 3. Tags
    if (const QStringList tags = m.tag_lines(); !tags.isEmpty()) {
        section(root, this, text::TAGS_TITLE, level_fg, QStringLiteral("riskTagsTitle"));
        for (const QString& t : tags) add(root, make_label(this, t, 9, level_fg, false, 560));
    }

    // 4. Risk points
    if (const QStringList points = m.risk_point_lines(); !points.isEmpty()) {
        section(root, this, text::RISK_POINTS_TITLE, COLORS.text,
                QStringLiteral("riskPointsTitle"));
        for (const QString& p : points)
            add(root, make_label(this, p, 9, colour::RISK_POINT, false, 540));
    }

    // 5. Next actions
    if (const auto actions = m.action_lines(); !actions.empty()) {
        section(root, this, text::NEXT_ACTIONS_TITLE, COLORS.text,
                QStringLiteral("riskActionsTitle"));
        for (const auto& a : actions) {
            // The three texts of an action are tested separately, so an action with only a title
            // takes one line and leaves no gaps for the others.
            if (!a.title.isEmpty()) add(root, make_label(this, a.title, 9, COLORS.text, true, 520));
            if (!a.ask.isEmpty()) add(root, make_label(this, a.ask, 9, colour::ASK, false, 520));
            if (!a.fallback.isEmpty())
                add(root, make_label(this, a.fallback, 9, COLORS.text_muted, false, 520));
        }
    }

    // 6. Improvement checks
    if (m.shows_improvement()) {
        section(root, this, text::CHECKS_TITLE, COLORS.text, QStringLiteral("riskChecksTitle"));
        // Two rows, so the card keeps within a narrow pane.
        auto* score_row = new QHBoxLayout;
        score_row->setSpacing(14);
        // Not kept in parts_, because refresh() does not update the original score.
        score_row->addWidget(make_label(this, m.original_text(), 10, COLORS.text, true, 0,
                                        QStringLiteral("riskOriginal")));
        parts_->projection = make_label(this, m.projection_text(), 10, COLORS.primary, true, 0,
                                        QStringLiteral("riskProjection"));
        score_row->addWidget(parts_->projection);
        score_row->addStretch(1);
        root->addLayout(score_row);
        auto* confirmed_row = new QHBoxLayout;
        confirmed_row->setSpacing(14);
        // Starts empty; refresh() fills it and hides it while the model has no confirmed score
        // text.
        parts_->confirmed =
            make_label(this, QString(), 9, colour::OK, false, 0, QStringLiteral("riskConfirmed"));
        confirmed_row->addWidget(parts_->confirmed);
        if (const QString best = m.best_text(); !best.isEmpty())
            confirmed_row->addWidget(
                make_label(this, best, 9, COLORS.text_muted, false, 0, QStringLiteral("riskBest")));
        confirmed_row->addStretch(1);
        root->addLayout(confirmed_row);
        parts_->removed =
            make_label(this, QString(), 9, colour::OK, false, 560, QStringLiteral("riskRemoved"));
        add(root, parts_->removed);

        // Sized in full before the loop, because build_check holds a reference into this vector
        // while it stores its labels; growing the vector then would leave that reference dangling.
        // With three checks, for example, blocks 0 to 2 exist before the first is built. When no
        // check was kept the loop does nothing, yet the titles and score rows still appear.
        parts_->blocks.resize(m.check_count());
        for (int i = 0; i < m.check_count(); ++i) build_check(root, i);

        if (m.shows_sales_save()) {
            auto* save_row = new QHBoxLayout;
            auto* save = new QPushButton(text::SALES_SAVE, this);
            save->setObjectName(QStringLiteral("salesSave"));
            save->setFont(card_font(10, true));
            save->setFlat(true);
            save->setCursor(Qt::PointingHandCursor);
            save->setStyleSheet(
                QStringLiteral(
                    "QPushButton { color: white; background: %1; border: none; padding: 6px 16px; }"
                    "QPushButton:hover, QPushButton:pressed { background: %2; }")
                    .arg(COLORS.primary, COLORS.primary_hover));
            // The bool from save_sales is dropped; refresh() picks up the message from the model.
            // It runs outside guarded(), so it also follows a save that threw.
            connect(save, &QPushButton::clicked, this, [this] {
                guarded("営業対応の保存", [this] { model_->save_sales(); });
                refresh();
            });
            save_row->addWidget(save);
            parts_->sales_message = make_label(this, QString(), 9, COLORS.text, false, 0,
                                               QStringLiteral("salesMessage"));
            save_row->addWidget(parts_->sales_message);
            save_row->addStretch(1);
            root->addSpacing(8);
            root->addLayout(save_row);
        }
    }
    // Takes up the spare height, so the sections stay together at the top when the card is taller
    // than its content.
    root->addStretch(1);
}

// Builds the block of check i and stores its changing labels in parts_->blocks[i], which must
// already exist. The handlers capture i by value and use it for the model and the labels alike, so
// the order of the checks must not change while the card lives.
void RiskCardFrame::build_check(QVBoxLayout* into, int i) {
    RiskCardModel& m = *model_;
    Parts::Block& parts = parts_->blocks[i];
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("riskCheck%1").arg(i));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 8, 0, 4);
    v->setSpacing(3);

    auto* top = new QHBoxLayout;
    auto* tick = new QCheckBox(block);
    tick->setObjectName(QStringLiteral("tick"));
    // Set before toggled is connected; otherwise showing a loaded tick would call set_ticked and
    // run the projection again.
    tick->setChecked(m.ticked(i));
    // The model runs the projection inside set_ticked, and the refresh that follows repaints the
    // header, the scores and the removed tags from its outcome.
    connect(tick, &QCheckBox::toggled, this, [this, i](bool on) {
        guarded("スコアシミュレーション", [&] { model_->set_ticked(i, on); });
        refresh();
    });
    top->addWidget(tick, 0, Qt::AlignTop);
    // Read once: the title keeps the look it had when the card was built, and refresh() leaves it
    // alone.
    const Styled title = m.title(i);
    add(top, make_label(block, title.text, 9, title.color, false, 480, QStringLiteral("title")), 1);
    v->addLayout(top);

    // Everything under the title is indented to the title's text.
    auto* body = new QVBoxLayout;
    // The left margin is the tick box's width plus the gap after it. With a box 20 pixels wide and
    // a gap of 6, the body starts at 26, where the title starts.
    body->setContentsMargins(tick->sizeHint().width() + top->spacing(), 0, 0, 0);
    body->setSpacing(3);
    v->addLayout(body);
    // Adds an empty row to the body and returns it for filling. Rows appear in the order of the
    // calls, and the body layout owns them.
    auto row = [&] {
        auto* r = new QHBoxLayout;
        r->setSpacing(6);
        body->addLayout(r);
        return r;
    };
    add(body,
        make_label(block, m.id_line(i), 7, colour::ID_LINE, false, 480, QStringLiteral("idLine")));

    QHBoxLayout* comment_row = row();
    comment_row->addWidget(make_label(block, text::COMMENT, 8, COLORS.text_muted));
    QLineEdit* comment = make_entry(block, 45, m.comment(i), QStringLiteral("comment"));
    // Every edit goes straight to the model, so a later save finds the current text without
    // reading the widget. No refresh is needed, as no other label is drawn from the comment.
    connect(comment, &QLineEdit::textChanged, this,
            [this, i](const QString& t) { model_->set_comment(i, t); });
    comment_row->addWidget(comment);
    comment_row->addStretch(1);

    QHBoxLayout* file_row = row();
    auto* choose = new QPushButton(text::CHOOSE_FILE, block);
    choose->setObjectName(QStringLiteral("chooseFile"));
    choose->setFont(card_font(8));
    connect(choose, &QPushButton::clicked, this, [this, i] {
        // The picker runs inside the guard too, so its failure is logged like one from the copy.
        // An empty path means that nothing was picked, and the evidence in the model is then left
        // as it was.
        guarded("証憑ファイルの選択", [&] {
            const QString path = prompter().pick_open_file(this, text::PICKER_TITLE, QString());
            if (!path.isEmpty()) model_->attach_evidence(i, path);
        });
        refresh();
    });
    file_row->addWidget(choose);
    auto* evidence = new LinkLabel(block);
    evidence->setObjectName(QStringLiteral("evidence"));
    evidence->setTextFormat(Qt::PlainText);
    evidence->setFont(card_font(8));
    evidence->setStyleSheet(label_css(COLORS.primary));
    evidence->setCursor(Qt::PointingHandCursor);
    // The link needs no path of its own: the model looks up the evidence by index at the moment of
    // the click, so a file attached after the build is the one opened.
    evidence->on_click = [this, i] {
        guarded("証憑ファイルを開く", [&] { model_->open_evidence(i); });
        refresh();
    };
    parts.evidence = evidence;
    file_row->addWidget(evidence);
    file_row->addStretch(1);
    parts.evidence_note =
        make_label(block, QString(), 8, colour::BAD, false, 460, QStringLiteral("evidenceNote"));
    add(body, parts.evidence_note);

    QHBoxLayout* legal_row = row();
    // Text and colours are placeholders until refresh() sets them from the check's legal status,
    // which a verdict can change.
    parts.badge = make_label(block, QString(), 8, COLORS.text, true, 0, QStringLiteral("badge"));
    add(legal_row, parts.badge);
    parts.legal_note = make_label(block, QString(), 8, colour::LEGAL_NOTE, false, 460,
                                  QStringLiteral("legalNote"));
    add(legal_row, parts.legal_note, 1);

    // Without these controls parts.legal_message stays null, which refresh() tests for. The badge
    // and the legal note above are shown to the other roles as well.
    if (m.shows_legal_controls()) {
        QHBoxLayout* entry_row = row();
        entry_row->addWidget(make_label(block, text::LEGAL_COMMENT, 8, COLORS.text_muted));
        QLineEdit* legal =
            make_entry(block, 40, m.legal_comment_entry(i), QStringLiteral("legalComment"));
        connect(legal, &QLineEdit::textChanged, this,
                [this, i](const QString& t) { model_->set_legal_comment_entry(i, t); });
        entry_row->addWidget(legal);
        entry_row->addStretch(1);

        QHBoxLayout* buttons = row();
        for (const VerdictButton& vb : verdict_buttons()) {
            auto* b = new QPushButton(vb.label, block);
            b->setObjectName(QStringLiteral("verdict_") + vb.verdict);
            // Only the accepting verdict is set in bold; the other buttons use the normal weight.
            b->setFont(card_font(8, vb.verdict == engine::LegalStatus::ACCEPTED));
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px "
                                            "solid %3; padding: 3px 10px; }")
                                 .arg(vb.fg, vb.bg, COLORS.border));
            // A copy for the handler, which outlives this loop and its reference to the current
            // button entry.
            const QString verdict = vb.verdict;
            // The verdict is saved for this check alone and at once; it does not wait for the
            // sales save. The entry's text is already in the model through textChanged.
            connect(b, &QPushButton::clicked, this, [this, i, verdict] {
                guarded("法務レビューの保存", [&] { model_->save_verdict(i, verdict); });
                refresh();
            });
            buttons->addWidget(b);
        }
        buttons->addStretch(1);
        parts.legal_message = make_label(block, QString(), 8, COLORS.text, false, 460,
                                         QStringLiteral("legalMessage"));
        add(body, parts.legal_message);
    }
    into->addWidget(block);
}

// Copies the model's current state into the existing labels. It creates no widgets and changes
// nothing in the model, so it can be called again after any action, including one that failed.
void RiskCardFrame::refresh() {
    RiskCardModel& m = *model_;
    // The current header style, which may differ from the one the card was built with, so the box
    // and its lines are restyled on each call.
    const engine::LevelStyle& st = m.header_style();
    parts_->header->setStyleSheet(
        QStringLiteral("QFrame#riskHeader { background: %1; border: 2px solid %2; }")
            .arg(st.bg, st.border));
    for (QLabel* l : parts_->header_lines) l->setStyleSheet(label_css(st.fg));
    parts_->header_score->setText(m.header_text());
    // Also guards the pointers below: projection, confirmed and removed are made only when the
    // improvement section is shown, and would be null here otherwise.
    if (!m.shows_improvement()) return;
    parts_->projection->setText(m.projection_text());
    parts_->confirmed->setText(m.confirmed_text());
    // Hidden while empty, so the best score beside it moves to the left edge of the row.
    parts_->confirmed->setVisible(!m.confirmed_text().isEmpty());
    parts_->removed->setText(m.removed_text());
    parts_->removed->setVisible(!m.removed_text().isEmpty());
    // Null for a role without the sales save button.
    if (parts_->sales_message) set_styled(parts_->sales_message, m.sales_message());
    for (int i = 0; i < m.check_count(); ++i) {
        Parts::Block& b = parts_->blocks[i];
        b.evidence->setText(m.evidence_text(i));
        set_styled(b.evidence_note, m.evidence_message(i));
        const Badge badge = m.badge(i);
        // For a badge text "X" the label reads "[X]". The colours are set with it, because text,
        // foreground and background all depend on the status.
        b.badge->setText(QStringLiteral("[%1]").arg(badge.text));
        b.badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border: none; padding: 1px 4px; }")
                .arg(badge.fg, badge.bg));
        b.legal_note->setText(m.legal_comment_line(i));
        b.legal_note->setVisible(!m.legal_comment_line(i).isEmpty());
        // Made only for the role with legal controls, so other roles skip it.
        if (b.legal_message) set_styled(b.legal_message, m.legal_message(i));
    }
}

// Returns null, and adds nothing to the parent, when the result is not a non-empty map. Otherwise
// the card belongs to the parent; without a parent the caller must delete it or give it one.
RiskCardFrame* build_rich_card(QWidget* parent, const util::Json& gw_data, const QString& case_id,
                               const QString& role, RiskCardModel::Callback on_legal_action,
                               RiskCardModel::Callback on_action_saved) {
    std::optional<CardData> data = read_card_data(gw_data);
    if (!data) return nullptr;
    auto model = std::make_unique<RiskCardModel>(
        std::move(*data), case_id, role, std::move(on_legal_action), std::move(on_action_saved));
    auto* card = new RiskCardFrame(std::move(model), parent);
    if (parent) {
        // An existing layout is used as it is and the card goes after its current items. A new one
        // gets zero margins, because the card brings its own margin of 12.
        QLayout* layout = parent->layout();
        if (!layout) {
            layout = new QVBoxLayout(parent);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(card);
    }
    return card;
}

RiskCardWindow::RiskCardWindow(QWidget* master, const util::Json& gw_data, const QString& title,
                               const QString& case_id, const QString& role)
    : QWidget(master, Qt::Window) {
    setObjectName(QStringLiteral("riskCardWindow"));
    // The window deletes itself when closed, so a pointer to it, or to its card, must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    resize(640, 720);
    setStyleSheet(
        QStringLiteral("QWidget#riskCardWindow, QWidget#riskCardInner { background: %1; }")
            .arg(COLORS.background));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("riskCardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport instead of keeping its own. This matters
    // because the horizontal bar is off, and wider content would have no bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Has no parent at first; setWidget below hands it to the scroll area, which then owns it.
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("riskCardInner"));
    inner->setAttribute(Qt::WA_StyledBackground, true);
    // Must exist before build_rich_card, which finds it on inner and puts the card there. The
    // notice uses the same layout when there is no card.
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    // No callbacks are passed, so this window asks for no notice of saves or verdicts made in it.
    // A null card_ afterwards marks a result that could not be read.
    card_ = build_rich_card(inner, gw_data, case_id, role);
    if (!card_) {
        layout->addSpacing(40);
        QLabel* notice = make_label(inner, text::CANNOT_SHOW, 11, COLORS.text_muted, false, 0,
                                    QStringLiteral("riskCardNotice"));
        notice->setAlignment(Qt::AlignCenter);
        layout->addWidget(notice);
        layout->addSpacing(40);
        layout->addStretch(1);
    }
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

// Opens the window even for an unreadable result, which then shows the notice. Raising and
// activating bring it to the front after it is shown. The returned pointer is valid only until the
// window is closed or its master is destroyed.
RiskCardWindow* open_gateway_card_toplevel(QWidget* master, const util::Json& gw_data,
                                           const QString& title, const QString& case_id,
                                           const QString& role) {
    auto* w = new RiskCardWindow(master, gw_data, title, case_id, role);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace varrow::ui::risk
