/*
 * Lays out the message, the entry, a hint line and two buttons, and connects OK to the check in
 * _on_ok and Cancel to a plain reject. The confirmed flag starts false and is set only by a match,
 * so cancelling or closing the window leaves it false for the caller to read afterwards.
 */
#include "ui/shell/typed_word_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varrow::ui {

TypedWordDialog::TypedWordDialog(QWidget* parent, const QString& title, const QString& message,
                                 const QString& word)
    : QDialog(parent), word_(word) {
    setObjectName(QStringLiteral("typed_word_dialog"));
    setWindowTitle(title);
    setModal(true);
    setFixedSize(440, 220);
    auto* col = new QVBoxLayout(this);
    auto* text = new QLabel(message, this);
    // Plain text shows a message containing markup characters literally instead of rendering it.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFixedWidth(400);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    col->addWidget(text);
    entry_ = new QLineEdit(this);
    entry_->setObjectName(QStringLiteral("typed_word_entry"));
    col->addWidget(entry_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("typed_word_error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    col->addWidget(error_);
    col->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("typed_word_ok"));
    // As the default button, OK also answers Enter in the entry, so the key goes through the same
    // check as a click.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("typed_word_cancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    col->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &TypedWordDialog::_on_ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    entry_->setFocus();
}

QString TypedWordDialog::error_text() const { return error_->text(); }

void TypedWordDialog::_on_ok() {
    // The comparison is case-sensitive and only the typed side is trimmed, so the word given to
    // the constructor must have no spaces around it.
    if (entry_->text().trimmed() == word_) {
        // Set before accept(), so that code reacting to the dialog's acceptance already sees it.
        confirmed_ = true;
        accept();
        return;
    }
    error_->setText(QStringLiteral("「%1」と入力してください。").arg(word_));
}

}  // namespace varrow::ui
