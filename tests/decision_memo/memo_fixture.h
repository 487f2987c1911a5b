/*
 * Gives the memo tests a registered case to work on and direct SQL access to the engine tables.
 * make_case runs the intake registration first, then carries its request number and folder into
 * the engine case, so both sides refer to the same request. The stored copy of the attachment
 * becomes contract-file version 1, and further versions are added by hand. The loaded
 * configuration outlives a single test object, so it is reset both before loading and at teardown.
 */
#pragma once
// Both databases in a temporary folder, the configuration loaded from a file that points at
// them (the memo's integrity gate reads the loaded configuration), and helpers that register
// cases the way the new-request form does.
#include <gtest/gtest.h>

#include <QFile>

#include "engine/core/tables.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/config.h"
#include "intake/registration_fixture.h"
#include "intake/request_intake_service.h"
#include "support/sql_rows.h"
#include "util/sql.h"

namespace varrow::testing {

class MemoDbTest : public IntakeDbTest {
  protected:
    void SetUp() override {
        IntakeDbTest::SetUp();
        const QString file = path("tamblin_config.yaml");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("storage_root_general: \"%1\"\nstorage_root_legal_only: \"%2\"\n"
                               "db_path: \"%3\"\nlegal_users:\n  - legal1\n")
                    .arg(cfg.storage_root_general, cfg.storage_root_legal_only, cfg.db_path)
                    .toUtf8());
        // Closed before loading, so that the buffered text is on disk when load_config reads the
        // file.
        f.close();
        intake::reset_config_state_for_tests();
        intake::load_config(file, true, false);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the configuration goes first, then what the base
        // class set up.
        intake::reset_config_state_for_tests();
        IntakeDbTest::TearDown();
    }

    // An intake request with one attachment, its engine case and the attachment's contract-file
    // row; returns the request number.
    QString make_case(const QString& title = QStringLiteral("保守契約"),
                      const QString& gateway_result = QStringLiteral("{}")) {
        intake::IntakeRequest req;
        req.type_key = "nda";
        req.type_label = "秘密保持契約";
        req.title = title;
        req.counterparty = QStringLiteral("株式会社テスト");
        // The counter gives each case its own source file. The first case in a test uses
        // src/1.pdf, a path some tests reuse for extra versions.
        req.attached_files = {make_file(QStringLiteral("src/%1.pdf").arg(++files_), "contract")};
        const intake::IntakeResult r = intake::register_request(req, cfg, QStringLiteral("山田"));
        engine::TamblinCaseInput in;
        in.request_id = r.request_id;
        in.case_name = title;
        in.contract_type = QStringLiteral("nda");
        in.counterparty = req.counterparty;
        in.department_name = QStringLiteral("営業部");
        in.requester_name = QStringLiteral("山田");
        in.folder_path = r.folder_path;
        in.gateway_result_json = gateway_result;
        engine::receive_tamblin_case_auto(in);
        // The row points at the stored copy, not the source file. front() relies on the single
        // attachment above having been stored.
        add_contract_file(r.request_id, 1, r.stored_files.front().stored_path);
        return r.request_id;
    }

    // Returns the new row's id. The caller picks the version and path, and neither is checked
    // here, so tests can insert versions out of order or name a file that does not exist.
    qint64 add_contract_file(const QString& case_id, qint64 version, const QString& file_path,
                             const QString& name = QStringLiteral("契約書.pdf")) {
        auto s = engine::SessionLocal();
        engine::CaseContractFile f;
        f.case_id = case_id;
        f.version_no = version;
        f.file_name = name;
        f.file_path = file_path;
        f.kind = QStringLiteral("incoming_draft");
        return engine::insert_record(s->db(), f);
    }

    // Engine rows as "a|b|c".
    static QStringList engine_rows(const QString& sql) {
        auto s = engine::SessionLocal();
        return dump_rows(s->db(), sql);
    }
    static void engine_exec(const QString& sql) {
        auto s = engine::SessionLocal();
        s->db().exec(sql.toStdString());
    }

    // GoogleTest builds a new fixture object for each test, so numbering restarts at 1 every time.
    int files_ = 0;
};

}  // namespace varrow::testing
