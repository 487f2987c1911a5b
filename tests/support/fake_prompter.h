#pragma once
// A scripted Prompter for widget tests: it records every box and question in order and answers
// questions from scripted replies. A question without a scripted reply fails the test.
//
//   varrow::testing::FakePrompter p;          // installs itself for its lifetime
//   p.yes_no.push_back(true);
//   ...
//   EXPECT_EQ(p.last().text, "ログインしていません。");
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/shell/prompter.h"

namespace varrow::testing {

class FakePrompter : public ui::Prompter {
  public:
    enum class Kind {
        Info,
        Warning,
        Error,
        YesNo,
        OkCancel,
        Text,
        TypedWord,
        OpenFile,
        OpenFiles,
        SaveFile,
        Folder
    };

    struct Shown {
        Kind kind;
        QString title;
        QString text;
        QWidget* parent;
    };

    FakePrompter() : guard_(*this) {}

    // Scripted replies, taken from the front.
    std::deque<bool> yes_no;
    std::deque<std::optional<QString>> texts;
    std::deque<QString> typed_words;  // what the user "types" for confirm_typed_word
    std::deque<QString> files;        // open, save and folder pickers
    std::deque<QStringList> file_lists;

    // Called after each record is made, e.g. to simulate activity while a box is open.
    std::function<void(const Shown&)> on_shown;

    std::vector<Shown> shown;

    const Shown& last() const {
        static const Shown none{Kind::Info, {}, {}, nullptr};
        return shown.empty() ? none : shown.back();
    }
    int count() const { return static_cast<int>(shown.size()); }
    int count(Kind k) const {
        int n = 0;
        for (const auto& s : shown) n += s.kind == k ? 1 : 0;
        return n;
    }
    // "title|text" of every record, in order: handy for exact comparisons.
    QStringList log() const {
        QStringList out;
        for (const auto& s : shown) out << s.title + "|" + s.text;
        return out;
    }
    void clear() { shown.clear(); }

    void show_info(QWidget* parent, const QString& title, const QString& text) override {
        record(Kind::Info, parent, title, text);
    }
    void show_warning(QWidget* parent, const QString& title, const QString& text) override {
        record(Kind::Warning, parent, title, text);
    }
    void show_error(QWidget* parent, const QString& title, const QString& text) override {
        record(Kind::Error, parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
        record(Kind::YesNo, parent, title, text);
        return take(yes_no, false, "ask_yes_no", text);
    }
    // OK/Cancel questions take their replies from yes_no too (true for OK).
    bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) override {
        record(Kind::OkCancel, parent, title, text);
        return take(yes_no, false, "ask_ok_cancel", text);
    }
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString&) override {
        record(Kind::Text, parent, title, label);
        return take(texts, std::optional<QString>(), "ask_text", label);
    }
    bool confirm_typed_word(QWidget* parent, const QString& title, const QString& text,
                            const QString& word) override {
        record(Kind::TypedWord, parent, title, text);
        return take(typed_words, QString(), "confirm_typed_word", text) == word;
    }
    QString pick_open_file(QWidget* parent, const QString& title, const QString&,
                           const QString&) override {
        record(Kind::OpenFile, parent, title, {});
        return take(files, QString(), "pick_open_file", title);
    }
    QStringList pick_open_files(QWidget* parent, const QString& title, const QString&,
                                const QString&) override {
        record(Kind::OpenFiles, parent, title, {});
        return take(file_lists, QStringList(), "pick_open_files", title);
    }
    QString pick_save_file(QWidget* parent, const QString& title, const QString& path,
                           const QString&) override {
        record(Kind::SaveFile, parent, title, path);
        return take(files, QString(), "pick_save_file", title);
    }
    QString pick_folder(QWidget* parent, const QString& title, const QString&) override {
        record(Kind::Folder, parent, title, {});
        return take(files, QString(), "pick_folder", title);
    }

  private:
    void record(Kind k, QWidget* parent, const QString& title, const QString& text) {
        shown.push_back({k, title, text, parent});
        if (on_shown) on_shown(shown.back());
    }
    template <typename T>
    T take(std::deque<T>& q, T fallback, const char* what, const QString& about) {
        if (q.empty()) {
            ADD_FAILURE() << "FakePrompter: no scripted reply for " << what << ": "
                          << about.toStdString();
            return fallback;
        }
        T v = q.front();
        q.pop_front();
        return v;
    }

    ui::ScopedPrompter guard_;
};

}  // namespace varrow::testing
