#pragma once
// An intake and an engine database in one temporary folder, a registered request with one
// .docx, users of each role, and the main window showing the case screen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <map>

#include "engine/core/database.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/folder_manager.h"
#include "intake/pending_copies.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/shell_fixture.h"
#include "ui/case/case_services.h"
#include "ui/case/detail_frame.h"
#include "ui/case/new_request_frame.h"
#include "ui/shell/app.h"
#include "util/sql.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

namespace varrow::testing {

// The visible top-level dialog of type D, or none.
template <typename D>
D* open_dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) return d;
    return nullptr;
}

class CaseScreenTest : public ShellDbTest {
  protected:
    void SetUp() override {
        ShellDbTest::SetUp();
        qputenv("APP_ENV", "test");
        engine::reset_engine_store_for_tests();
        engine::init_engine_database(cfg);
    }
    void TearDown() override {
        engine::reset_engine_store_for_tests();
        ShellDbTest::TearDown();
    }

    QString write_file(const QString& name, qint64 size = 64) {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return p;
    }

    // A request registered by a requester, with one .docx; the session is cleared after.
    QString register_case(const QString& title = QStringLiteral("秘密保持契約"),
                          const QString& file_name = QStringLiteral("draft.docx")) {
        if (!requester_) {
            requester_ = add_user("sales1", "営業 花子", {{"requester", std::nullopt}});
            users_.emplace(requester_->login_id, *requester_);
        }
        access::set_current_session(*requester_);
        intake::IntakeRequest r;
        r.type_key = "nda";
        r.type_label = "秘密保持契約（NDA）";
        r.title = title;
        r.counterparty = "株式会社テスト";
        r.attached_files = {write_file(file_name)};
        const auto res = intake::register_request(r, cfg, "営業 花子");
        access::clear_current_session();
        return res.request_id;
    }

    // New requests get a workflow instance of the default (standard) flow.
    void attach_default_flow() {
        const auto tpl = workflow::WorkflowTemplateRepo::get_default(cfg);
        ASSERT_TRUE(tpl.has_value());
        workflow::RuntimeSettingsChange on;
        on.auto_attach_enabled = true;
        on.auto_attach_template_id = tpl->id;
        workflow::WorkflowRuntimeSettingsRepo::update(cfg, on);
    }

    // Files an NDA with one contract file through the new-request form, as the requester logged
    // in to the app (not sensitive, then submit); the form leaves the app on the new case.
    void file_through_form(ui::App& app, const QString& title, const QString& file_name) {
        app.show_new_request();
        auto* form = dynamic_cast<ui::NewRequestFrame*>(app.current_frame());
        ASSERT_NE(form, nullptr);
        auto* type = child<QComboBox>(form, "new_type");
        type->setCurrentIndex(type->findText(cfg.contract_type_label("nda")));
        form->_on_type_changed();
        child<QLineEdit>(form, "new_title")->setText(title);
        prompts.file_lists.push_back({write_file(file_name)});
        form->_add_files();
        prompts.yes_no = {false, true};
        form->_on_submit();
    }

    // The engine case of a registered request as the new-request form leaves it: the given
    // gateway result and one contract-file row per stored file.
    void add_engine_case(const QString& number, const QString& gateway_result_json) {
        const auto req = intake::RequestRepo::get_by_request_id(cfg, number);
        ASSERT_TRUE(req.has_value());
        engine::TamblinCaseInput in;
        in.request_id = number;
        in.case_name = req->title;
        in.contract_type = req->contract_type;
        in.counterparty = req->counterparty;
        in.requester_name = QStringLiteral("営業 花子");
        in.folder_path = req->folder_path;
        in.gateway_result_json = gateway_result_json;
        engine::receive_tamblin_case_auto(in);
        for (const auto& f : intake::FileRepo::list_by_request(cfg, number))
            ui::_sync_contract_file(number, f.original_name, f.stored_path);
    }

    // Logs a user in to the app; the user is made at the first login of its id.
    access::UserSession login(ui::App& app, const QString& login, const QString& name,
                              const QString& role) {
        auto it = users_.find(login);
        if (it == users_.end())
            it = users_.emplace(login, add_user(login, name, {{role, std::nullopt}})).first;
        const access::UserSession s = it->second;
        access::set_current_session(s);
        app.after_login(s);
        return s;
    }

    ui::DetailFrame* open(ui::App& app, const QString& number, const QString& role) {
        app.show_detail(number, role);
        auto* f = dynamic_cast<ui::DetailFrame*>(app.current_frame());
        EXPECT_NE(f, nullptr);
        return f;
    }

    void set_status(const QString& number, const QString& status) {
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db, QStringLiteral("UPDATE requests SET status = ? WHERE request_id = ?"),
                       status, number);
        });
    }

    // The case's 90_Log becomes a plain file: no snapshot can be written there.
    void block_log_folder(const QString& number) {
        const auto req = intake::RequestRepo::get_by_request_id(cfg, number);
        ASSERT_TRUE(req);
        const QString log_dir = intake::get_area_path(req->folder_path, intake::AREA_LOG);
        ASSERT_TRUE(QDir(log_dir).removeRecursively());
        QFile blocker(log_dir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // One column per row, via the sqlite3 shell.
    QStringList sql(const QString& db_file, const QString& query) {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        EXPECT_FALSE(shell.isEmpty()) << "sqlite3 is not on PATH";
        QProcess p;
        p.start(shell, {db_file, query});
        EXPECT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return out.isEmpty() ? QStringList{} : out.split('\n');
    }
    QStringList intake_sql(const QString& q) { return sql(cfg.resolved_db_path(), q); }
    // The uploads' pending-copy records in the general storage root: none once an upload has
    // ended, whether it stored its files or failed.
    QStringList pending_records() const {
        return QDir(QDir(cfg.storage_root_general).filePath(intake::PENDING_COPIES_DIR_NAME))
            .entryList(QDir::Files);
    }
    QStringList engine_sql(const QString& q) { return sql(cfg.resolved_varrow_db_path(), q); }

    template <typename W>
    static W* child(QWidget* w, const char* name) {
        auto* c = w->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static void click(QWidget* w, const char* name) {
        if (auto* b = child<QPushButton>(w, name)) QTest::mouseClick(b, Qt::LeftButton);
    }

    FakePrompter prompts;
    FakeDesktopServices desktop;
    std::optional<access::UserSession> requester_;
    std::map<QString, access::UserSession> users_;
};

}  // namespace varrow::testing
