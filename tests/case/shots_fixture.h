#pragma once
// Screenshots of the case screens for review, written only when VARROW_SHOTS_DIR names a folder
// (run under Xvfb); each shot must be written.
#include <QApplication>

#include "case_fixture.h"

namespace varrow::testing {

class Shots : public CaseScreenTest {
  protected:
    void SetUp() override {
        out = qEnvironmentVariable("VARROW_SHOTS_DIR");
        if (out.isEmpty()) GTEST_SKIP() << "VARROW_SHOTS_DIR not set";
        CaseScreenTest::SetUp();
    }
    void shot(QWidget* w, const QString& name) {
        w->show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QTest::qWait(150);
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(QDir(out).filePath(name))) << name.toStdString();
    }
    QString out;
};

}  // namespace varrow::testing
