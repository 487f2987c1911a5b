/*
 * Offers one clickable card per role and passes the choice to the App. RoleSelectFrame builds its
 * cards from the _ROLES table, and each card calls back into choose with its key. The key "legal"
 * is not final: ask_legal_role first narrows it to one of two roles. A RoleCard filters the events
 * of all its parts, so that hovering and clicking work as if the card were a single widget, and
 * apply repaints it for the hover state.
 */
#include "ui/shell/role_select_frame.h"

#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace varrow::ui {

namespace th = theme;

// Only the hover look uses icon_colour; at rest all cards share the same three colours.
RoleCardLook role_card_look(bool hover, const QString& icon_colour) {
    if (hover) return {th::CLR_ROLE_CARD_HOV, icon_colour, th::CLR_TEXT};
    return {th::CLR_ROLE_CARD_BG, th::CLR_ROLE_CARD_BORDER, th::CLR_MUTED};
}

namespace {

QLabel* label(QWidget* parent, const QString& text, const th::FontToken& font, const char* name) {
    auto* l = new QLabel(text, parent);
    // The name also matters for painting: apply recognises the description label by it.
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setFont(th::qfont(font));
    return l;
}

}  // namespace

RoleCard::RoleCard(QWidget* parent, const RoleCardSpec& spec, std::function<void()> on_click)
    : QFrame(parent), spec_(spec), on_click_(std::move(on_click)) {
    setObjectName(QStringLiteral("role_card_") + spec.key);
    setCursor(Qt::PointingHandCursor);
    // A replaceable function, so the pointer position can be supplied without a real cursor.
    // eventFilter takes an unset function or an empty result as outside the card.
    pointer_position = [] { return std::optional<QPoint>(QCursor::pos()); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    body_ = new QFrame(this);
    body_->setObjectName(QStringLiteral("role_card_body"));
    body_->setFixedSize(th::ROLE_CARD_W, th::ROLE_CARD_H);
    outer->addWidget(body_);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* stripe = new QFrame(body_);
    stripe->setObjectName(QStringLiteral("role_card_stripe"));
    stripe->setFixedWidth(th::ROLE_ACCENT_W);
    stripe->setStyleSheet(QStringLiteral("background: %1;").arg(spec.icon_colour));
    row->addWidget(stripe);
    auto* content = new QWidget(body_);
    auto* inner = new QHBoxLayout(content);
    inner->setContentsMargins(16, 14, 12, 14);
    inner->setSpacing(0);
    auto* badge = new QLabel(spec.icon, content);
    badge->setObjectName(QStringLiteral("role_card_icon"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(th::ROLE_ICON_SIZE, th::ROLE_ICON_SIZE);
    badge->setFont(th::qfont(th::FONT_ROLE_ICON));
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2;").arg(spec.badge_colour, spec.icon_colour));
    inner->addWidget(badge);
    inner->addSpacing(14);
    auto* texts = new QWidget(content);
    auto* col = new QVBoxLayout(texts);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    QLabel* title = label(texts, spec.title, th::FONT_CARD_TITLE, "role_card_title");
    QLabel* desc = label(texts, spec.description, th::FONT_CARD_SUB, "role_card_desc");
    col->addWidget(title);
    col->addWidget(desc);
    inner->addWidget(texts, 1);
    arrow_ = label(content, QStringLiteral("›"), th::FONT_ROLE_ARROW, "role_card_arrow");
    inner->addWidget(arrow_);
    inner->addSpacing(4);  // with the content's right margin, 16 px in from the edge
    row->addWidget(content, 1);
    // The stripe and the badge are left out on purpose: they keep the role's own colours in both
    // states.
    recoloured_ = {body_, content, texts, title, desc, arrow_};
    // Child widgets receive their own enter, leave and press events, so the filter has to sit on
    // every part as well as on the card itself.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(body_),
                       static_cast<QWidget*>(stripe), content, static_cast<QWidget*>(badge),
                       texts, static_cast<QWidget*>(title), static_cast<QWidget*>(desc),
                       static_cast<QWidget*>(arrow_)}) {
        w->installEventFilter(this);
        w->setCursor(Qt::PointingHandCursor);
    }
    // Has to come last, since apply uses body_, arrow_ and the recoloured_ list filled above.
    apply(false);
}

void RoleCard::apply(bool hover) {
    hovered_ = hover;
    const RoleCardLook look = role_card_look(hover, spec_.icon_colour);
    setStyleSheet(QStringLiteral("RoleCard { background: %1; }").arg(look.border));
    // The selector limits this background to the body; a bare declaration would also apply to the
    // widgets inside it.
    body_->setStyleSheet(QStringLiteral("#role_card_body { background: %1; }").arg(look.body));
    for (QWidget* w : recoloured_) {
        // The bare sheet set below would replace the scoped one just given to the body.
        if (w == body_) continue;
        const QString colour = w == arrow_ ? look.arrow
                               : w->objectName() == QStringLiteral("role_card_desc")
                                   ? th::CLR_MUTED
                                   : th::CLR_TEXT;
        // The arrow's colour follows the hover state, the description stays muted, and the title
        // keeps the normal text colour. The containers need the new background too, or they would
        // keep the old one over the body.
        w->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(look.body, colour));
    }
}

// The watched object is ignored, because an event on any part counts for the whole card.
bool RoleCard::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            apply(true);
            break;
        // Qt also sends Leave when the pointer passes from one part to another, so the real
        // position decides whether the card goes dark.
        case QEvent::Leave: {
            // Moving between parts of the card keeps it lit.
            const std::optional<QPoint> p = pointer_position ? pointer_position() : std::nullopt;
            // Built in global coordinates to match QCursor::pos. The right and bottom limits are
            // exclusive: with left 100 and width 200, x = 299 is inside and x = 300 is not.
            const QRect r(mapToGlobal(QPoint(0, 0)), size());
            const bool inside = p && p->x() >= r.left() && p->x() < r.left() + r.width() &&
                                p->y() >= r.top() && p->y() < r.top() + r.height();
            if (!inside) apply(false);
            break;
        }
        case QEvent::MouseButtonPress:
            // Acts on the press, not on the release; other buttons fall through unhandled.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && on_click_) {
                on_click_();
                // Consumes the press. Otherwise it could travel on to the parent parts, which
                // carry the same filter, and run the callback again.
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

// Built once, on the first call; the order here is the order on screen. Each key becomes part of a
// card's object name and the argument of choose, so renaming one affects card() and the comparison
// with "legal".
const std::vector<RoleCardSpec>& RoleSelectFrame::_ROLES() {
    static const std::vector<RoleCardSpec> roles = {
        {"requester", "✉", "担当者", "案件提出・法務返却確認・再提出・進捗確認",
         th::CLR_ROLE_REQUESTER, th::CLR_ICON_REQUESTER},
        {"legal", "⚖", "法務", "受付・レビュー・返却・承認回付・ステータス管理", th::CLR_ROLE_LEGAL,
         th::CLR_ICON_LEGAL},
        {"approver", "✔", "決裁者", "承認待ち確認・承認・条件付承認・差戻し", th::CLR_ROLE_APPROVER,
         th::CLR_ICON_APPROVER},
        {"auditor", "◎", "監査", "ステータス履歴・差分確認・証跡・監査パック", th::CLR_ROLE_AUDITOR,
         th::CLR_ICON_AUDITOR},
    };
    return roles;
}

RoleSelectFrame::RoleSelectFrame(QWidget* parent, App& app) : QFrame(parent), app_(app) {
    setObjectName(QStringLiteral("role_select"));
    _build_ui();
}

void RoleSelectFrame::_build_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    build_app_header(this);
    auto* body = new QWidget(this);
    paint_background(body, th::CLR_BG);
    outer->addWidget(body, 1);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, th::PAD_WIN, 0, th::PAD_WIN);
    // Together with the stretch at the end and the pair in the row, this centres the block in both
    // directions.
    v->addStretch(1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    auto* block = new QWidget(body);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* head = new QLabel(QStringLiteral("利用する立場を選択してください"), block);
    head->setFont(th::default_font(16, true));
    head->setStyleSheet(QStringLiteral("color: %1;").arg(th::CLR_TEXT));
    col->addWidget(head);
    col->addSpacing(4);
    auto* sub = new QLabel(QStringLiteral("選択後もメニューの「ロール変更」から切り替えできます"), block);
    sub->setFont(th::qfont(th::FONT_MUTED));
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(th::CLR_MUTED));
    col->addWidget(sub);
    col->addSpacing(24);
    bool first = true;
    for (const RoleCardSpec& spec : _ROLES()) {
        // The gap goes between cards only: four cards get three gaps.
        if (!first) col->addSpacing(th::ROLE_CARD_GAP);
        first = false;
        // Copied and captured by value, so the callback keeps its own string after the loop ends.
        const QString key = spec.key;
        col->addWidget(new RoleCard(block, spec, [this, key] { choose(key); }));
    }
    h->addWidget(block);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
    build_app_footer(this, app_.current_user());
}

// Searches all descendants by object name, for example "role_card_legal", and returns nullptr for
// an unknown key.
RoleCard* RoleSelectFrame::card(const QString& key) const {
    return findChild<RoleCard*>(QStringLiteral("role_card_") + key);
}

// Any key but "legal" is passed on as the role itself. If the legal chooser is closed without a
// choice, nothing is called and this screen stays.
void RoleSelectFrame::choose(const QString& key) {
    if (key != QStringLiteral("legal")) {
        app_.set_role_and_navigate(key);
        return;
    }
    // Capture mode has no session for the window's role switcher: choose the legal role here.
    if (const std::optional<QString> role = ask_legal_role(this))
        app_.set_role_and_navigate(*role);
}

std::optional<QString> ask_legal_role(QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("legal_role_chooser"));
    dlg.setWindowTitle(QStringLiteral("法務の立場"));
    auto* col = new QVBoxLayout(&dlg);
    col->addWidget(new QLabel(QStringLiteral("法務の立場を選択してください"), &dlg));
    // Stays empty unless a button is clicked, so closing the dialog returns nullopt.
    std::optional<QString> chosen;
    for (const auto& [text, role] : std::vector<std::pair<QString, QString>>{
             {"法務担当者", "legal_staff"}, {"法務責任者", "legal_manager"}}) {
        auto* b = new QPushButton(text, &dlg);
        b->setObjectName(QStringLiteral("choose_") + role);
        // The dialog and `chosen` are captured by reference, which holds because exec below does
        // not return until the dialog is closed and both are still alive.
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &chosen, role] {
            chosen = role;
            dlg.accept();
        });
        col->addWidget(b);
    }
    // The return code is not needed, since `chosen` already tells a choice from a dismissal.
    dlg.exec();
    return chosen;
}

}  // namespace varrow::ui
