/*
 * Holds one process-wide override pointer that prompter() prefers to its built-in instance;
 * ScopedPrompter guards must end in reverse order to restore it properly.
 */
#include "ui/shell/prompter.h"

#include "ui/shell/message_box_prompter.h"

namespace varrow::ui {

namespace {

Prompter*& installed() {
    static Prompter* p = nullptr;
    return p;
}

}  // namespace

Prompter& prompter() {
    static MessageBoxPrompter standard;
    return installed() ? *installed() : standard;
}

ScopedPrompter::ScopedPrompter(Prompter& p) : previous_(installed()) { installed() = &p; }
ScopedPrompter::~ScopedPrompter() { installed() = previous_; }

}  // namespace varrow::ui
