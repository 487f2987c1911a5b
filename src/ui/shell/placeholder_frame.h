#pragma once
// A stand-in for a screen that is not built yet: a themed frame with the screen's name and the
// arguments it was opened with, so every navigation of the window runs and can be seen.
#include <QFrame>
#include <QStringList>

#include "ui/shell/shell_screen.h"

class QLabel;

namespace varrow::ui {

class App;

class PlaceholderFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    // object_name is the screen's key; title its Japanese name; details the arguments.
    PlaceholderFrame(QWidget* container, App& app, const QString& object_name, const QString& title,
                     const QStringList& details = {});

    void refresh() override;
    void set_filter(const QString& filter_value) override;

    App& app() const { return app_; }
    int refresh_count() const { return refresh_count_; }
    const QString& filter() const { return filter_; }
    const QStringList& details() const { return details_; }

  private:
    App& app_;
    QStringList details_;
    int refresh_count_ = 0;
    QString filter_;
    QLabel* info_ = nullptr;
};

}  // namespace varrow::ui
