#pragma once
// Screenshots for review: taken only when VARROW_SHOTS_DIR names a folder (run under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

namespace varrow::testing {

// The folder to write to; empty when screenshots are not wanted.
inline QString shots_dir() { return qEnvironmentVariable("VARROW_SHOTS_DIR"); }

// Shows the widget, lets it lay out and paint, and saves it as `name`; each shot must be written.
inline void save_shot(QWidget* w, const QString& name) {
    w->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QTest::qWait(150);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QDir(shots_dir()).filePath(name))) << name.toStdString();
}

// When screenshots are wanted, the shot "<prefix>-<case>-<font>.png" of the widget.
inline void shot_of_case(QWidget* w, const QString& prefix, const QString& case_name,
                         const QString& family) {
    if (shots_dir().isEmpty()) return;
    save_shot(w, QStringLiteral("%1-%2-%3.png")
                     .arg(prefix, case_name, QString(family).replace(QLatin1Char(' '), QLatin1Char('_'))));
}

}  // namespace varrow::testing
