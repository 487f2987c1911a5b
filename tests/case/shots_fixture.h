#pragma once
// Screenshots of the case screens for review, written only when VARROW_SHOTS_DIR names a folder
// (run under Xvfb); each shot must be written.
#include "case_fixture.h"
#include "support/screenshots.h"

namespace varrow::testing {

class Shots : public CaseScreenTest {
  protected:
    void SetUp() override {
        if (shots_dir().isEmpty()) GTEST_SKIP() << "VARROW_SHOTS_DIR not set";
        CaseScreenTest::SetUp();
    }
    static void shot(QWidget* w, const QString& name) { save_shot(w, name); }
};

}  // namespace varrow::testing
