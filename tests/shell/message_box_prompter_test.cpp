// The application's message boxes show their texts as plain text and answer by the button
// pressed; closing a question counts as its negative answer.
#include "ui/shell/message_box_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace varrow::ui;

namespace {

struct Seen {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Records the next box once it is open, then presses the given button (none: closes it).
void answer_next_box(Seen& seen, std::optional<QMessageBox::StandardButton> press) {
    QTimer::singleShot(0, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = {box->text(), box->textFormat()};
        if (press)
            box->button(*press)->click();
        else
            box->reject();
    });
}

TEST(MessageBoxPrompter, MarkupInATextStaysPlainAndButtonsAnswer) {
    MessageBoxPrompter p;
    const QString text = QStringLiteral("テンプレート「<b>x</b>」を削除しますか？");
    Seen seen;

    answer_next_box(seen, QMessageBox::Ok);
    p.show_error(nullptr, "t", text);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.format, Qt::PlainText);

    answer_next_box(seen, QMessageBox::Ok);
    EXPECT_TRUE(p.ask_ok_cancel(nullptr, "t", text));
    EXPECT_EQ(seen.format, Qt::PlainText);
    answer_next_box(seen, std::nullopt);
    EXPECT_FALSE(p.ask_ok_cancel(nullptr, "t", text));

    answer_next_box(seen, QMessageBox::Yes);
    EXPECT_TRUE(p.ask_yes_no(nullptr, "t", text));
    answer_next_box(seen, std::nullopt);
    EXPECT_FALSE(p.ask_yes_no(nullptr, "t", text));
    EXPECT_EQ(seen.format, Qt::PlainText);
}

}  // namespace
