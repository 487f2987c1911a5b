#pragma once
// The main window of a capture start over the demonstration database.
#include "access/auth_migration.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "support/fake_prompter.h"
#include "support/shell_fixture.h"
#include "ui/shell/capture_mode.h"

namespace varrow::testing {

class CaptureWindowTest : public ShellDbTest {
  protected:
    // The demonstration database of capture mode in place of the test's own.
    void use_demo_db() {
        ui::seed_manual_db(path("manual_capture.db"));
        cfg.db_path = path("manual_capture.db");
        intake::init_db(cfg);
        intake::run_migration(cfg);
        access::run_auth_migration(cfg);
    }
    FakePrompter prompts;
};

}  // namespace varrow::testing
