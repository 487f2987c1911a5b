/*
 * Builds the dialog as one column in the constructor and records the user's answer in two members.
 * A role button stores Choice::Role and its role, the administration button stores Choice::Admin,
 * and both then accept the dialog. Cancel only rejects, so choice_ keeps its initial None. The
 * dialog itself switches nothing: the answer is read through choice() and chosen_role() once it
 * has closed.
 */
#include "ui/shell/role_switcher_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/theme.h"

namespace varrow::ui {

namespace {

// Gives one row its own margins, since the outer column has neither margins nor spacing. The
// vertical margin counts on both sides, so two neighbouring rows made with 3 stand 6 pixels apart.
QVBoxLayout* margined(QVBoxLayout* outer, int side, int vertical) {
    auto* box = new QVBoxLayout();
    box->setContentsMargins(side, vertical, side, vertical);
    outer->addLayout(box);
    return box;
}

}  // namespace

RoleSwitcherDialog::RoleSwitcherDialog(QWidget* parent, const RoleSwitcherPlan& plan)
    : QDialog(parent) {
    setObjectName(QStringLiteral("role_switcher"));
    setWindowTitle(texts::ROLE_SWITCH_TITLE);
    setModal(true);
    resize(300, 250);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* prompt = new QLabel(texts::ROLE_SWITCH_PROMPT, this);
    prompt->setFont(theme::default_font(10));
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setContentsMargins(0, 16, 0, 8);
    col->addWidget(prompt);

    for (const RoleSwitchEntry& entry : plan.entries) {
        auto* button = new QPushButton(entry.text, this);
        button->setObjectName(QStringLiteral("role_button_") + entry.ui_role);
        button->setEnabled(entry.enabled);
        margined(col, 30, 3)->addWidget(button);
        // Copied because entry refers into the caller's plan, while the lambda runs at a later
        // click.
        const QString role = entry.ui_role;
        connect(button, &QPushButton::clicked, this, [this, role] {
            // Both members are set before accept(), so that whoever is told of the closing already
            // finds the answer in place.
            choice_ = Choice::Role;
            role_ = role;
            accept();
        });
    }

    if (plan.show_admin_button) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        margined(col, 30, 6)->addWidget(line);
        auto* admin = new QPushButton(texts::ROLE_SWITCH_ADMIN, this);
        admin->setObjectName(QStringLiteral("role_button_admin"));
        margined(col, 30, 3)->addWidget(admin);
        connect(admin, &QPushButton::clicked, this, [this] {
            // role_ stays empty on this path, so chosen_role() means something only together with
            // Choice::Role.
            choice_ = Choice::Admin;
            accept();
        });
    }

    auto* cancel = new QPushButton(texts::CANCEL, this);
    cancel->setObjectName(QStringLiteral("role_switch_cancel"));
    auto* bottom = margined(col, 0, 10);
    bottom->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    col->addStretch(1);
}

}  // namespace varrow::ui
