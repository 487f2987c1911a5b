#pragma once
// Capture mode's first screen: four role cards; a click opens that role's home.
#include <QFrame>
#include <functional>
#include <optional>
#include <vector>

#include "ui/shell/shell_screen.h"

class QLabel;

namespace varrow::ui {

class App;

struct RoleCardSpec {
    QString key;
    QString icon;
    QString title;
    QString description;
    QString badge_colour;
    QString icon_colour;
};

// The card's look at rest and under the pointer.
struct RoleCardLook {
    QString body;
    QString border;
    QString arrow;
};
RoleCardLook role_card_look(bool hover, const QString& icon_colour);

class RoleCard : public QFrame {
    Q_OBJECT
  public:
    RoleCard(QWidget* parent, const RoleCardSpec& spec, std::function<void()> on_click);
    bool hovered() const { return hovered_; }
    const RoleCardSpec& spec() const { return spec_; }
    // The pointer in screen pixels; tests replace it.
    std::function<std::optional<QPoint>()> pointer_position;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply(bool hover);
    RoleCardSpec spec_;
    std::function<void()> on_click_;
    bool hovered_ = false;
    QFrame* body_ = nullptr;
    QList<QWidget*> recoloured_;  // body and parts, not stripe, badge and icon
    QLabel* arrow_ = nullptr;
};

class RoleSelectFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    RoleSelectFrame(QWidget* parent, App& app);
    static const std::vector<RoleCardSpec>& _ROLES();
    RoleCard* card(const QString& key) const;

  private:
    void _build_ui();
    void choose(const QString& key);
    App& app_;
};

// The legal card's chooser: "法務担当者" or "法務責任者"; none when closed.
std::optional<QString> ask_legal_role(QWidget* parent);

}  // namespace varrow::ui
