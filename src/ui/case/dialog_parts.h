#pragma once
// Small pieces the case dialogs share: plain-text labels (D54), a hook that runs a check after
// every key release, and the preview box.
#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace varrow::ui::case_dialogs {

QLabel* plain(const QString& text, const QString& css = {});

// Calls fn after each key release in the watched widget.
class KeyReleaseHook : public QObject {
  public:
    KeyReleaseHook(QObject* parent, std::function<void()> fn);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> fn_;
};

// "実行内容プレビュー" on the info background; answers the label that holds the preview text.
QLabel* add_preview_box(QVBoxLayout* box, const QString& name);

}  // namespace varrow::ui::case_dialogs
