/*
 * Keeps the session serial read at construction and compares it with the current one on each call,
 * so nobody has to notify a tie of a change; holds_or_warn() adds a log line and a dialog.
 */
#include "ui/shell/session_tie.h"

#include <QLoggingCategory>

#include "access/auth_service.h"
#include "ui/shell/app_model.h"
#include "ui/shell/prompter.h"

Q_LOGGING_CATEGORY(lcSessionTie, "ui.session_tie")

namespace varrow::ui {

SessionTie::SessionTie() : serial_(access::session_serial()) {}

bool SessionTie::holds() const { return serial_ == access::session_serial(); }

bool SessionTie::holds_or_warn(QWidget* parent) const {
    if (holds()) return true;
    qCInfo(lcSessionTie) << "refused: the window's session has ended";
    prompter().show_warning(parent, texts::NOT_LOGGED_IN_TITLE, texts::NOT_LOGGED_IN);
    return false;
}

}  // namespace varrow::ui
