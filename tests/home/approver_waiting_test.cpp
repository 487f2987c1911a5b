// The approver's waiting cases, card and list alike, against the per-case routing answers: on
// cases of every waiting status, at steps of every assignee kind, at steps of another template,
// with running, returned, completed and cancelled instances, hidden sensitive ones, for
// several approvers and without a session; each read on its own and shared by one refresh.
#include <gtest/gtest.h>

#include "access/auth_service.h"
#include "home_fixture.h"
#include "intake/db.h"
#include "ui/home/home_models.h"
#include "ui/home/inline_list_model.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_service.h"

using namespace varrow;
namespace vt = varrow::testing;
using intake::Status;
using ui::ListContext;

namespace {

using vt::numbers;

// Builds twenty cases whose status and workflow step vary independently, then compares what the
// home models read with a reference, expected(), that asks about one case at a time. The three
// users differ in how a step can reach them: by the role alone, by user id as well, or by a role
// held in a department.
class ApproverWaiting : public vt::HomeDbTest {
  protected:
    void SetUp() override {
        HomeDbTest::SetUp();
        const qint64 dept = add_department("d1", "経営企画部");
        approver = add_user("ap1", "決裁 太郎", {{"approver", std::nullopt}});
        named = add_user("ap2", "決裁 次郎", {{"approver", std::nullopt}});
        member = add_user("ap3", "決裁 三郎", {{"approver", dept}});
        // The step ids are used by index below. t1[1] to t1[4] are approvals for a role, another
        // role, a user and a department, t1[5] and t1[6] are final approvals, and t1[0] is a
        // review, which does not count as an approval. Inserting a step here changes the meaning
        // of the case lines that follow.
        const QList<qint64> t1 =
            add_flow("t1", {{"review", "role", "legal", "法務レビュー"},
                            {"approval", "role", "approver", "部長承認"},
                            {"approval", "role", "legal_manager", "法務責任者承認"},
                            {"approval", "user", QString::number(named.user_id), "個人承認"},
                            {"approval", "department", "d1", "部門承認"},
                            {"final_approval", "role", "approver", "最終決裁"},
                            {"final_approval", "dynamic", "", "動的決裁"}});
        const QList<qint64> t2 = add_flow("t2", {{"approval", "role", "approver", "別承認"},
                                                 {"final_approval", "role", "approver", "別決裁"}});
        int order = 0;
        // updated_order ends up as the seconds of updated_at, so it must stay below 60, and a
        // repeated value would leave the order open. Multiplying by 7 modulo 40 gives distinct
        // values for up to 40 cases: A1 gets 7, A5 gets 35, and B1, the sixth, wraps round to 2.
        const auto add = [&](const char* number, const QString& status, bool sensitive = false) {
            Case c{number, status};
            c.sensitive = sensitive;
            // Neighbours in the list's order come from different groups.
            c.updated_order = (++order * 7) % 40;
            return add_case(c);
        };
        const auto at = [&](qint64 case_id, qint64 template_step, qint64 step,
                            const char* status = "in_progress") {
            instance(case_id, template_step, step, status);
        };
        add("A1", Status::READY_FOR_APPROVAL);
        at(add("A2", Status::READY_FOR_APPROVAL), t1[0], t1[5]);
        at(add("A3", Status::READY_FOR_APPROVAL), t1[0], t1[0]);
        // Without the sensitive mark this would be a final case like A1, as no workflow stands
        // behind it. The role approver's expected list further down leaves it out.
        add("A4", Status::READY_FOR_APPROVAL, true);
        at(add("A5", Status::READY_FOR_APPROVAL), t1[0], t1[1], "returned");
        add("B1", Status::LEGAL_MANAGER_REVIEW);
        at(add("B2", Status::LEGAL_MANAGER_REVIEW), t1[0], t1[1]);
        at(add("B3", Status::LEGAL_MANAGER_REVIEW), t1[0], t1[2]);
        at(add("B4", Status::LEGAL_MANAGER_REVIEW), t1[0], t1[1], "completed");
        // The instance belongs to the first flow yet stands at a step of the second, as C4's does
        // too.
        at(add("B5", Status::LEGAL_MANAGER_REVIEW), t1[0], t2[1]);
        at(add("C1", Status::IN_REVIEW), t1[0], t1[3]);
        at(add("C2", Status::RECEIVED), t1[0], t1[4], "returned");
        at(add("C3", Status::IN_REVIEW), t1[0], t1[6]);
        at(add("C4", Status::IN_REVIEW), t1[0], t2[0]);
        at(add("C5", Status::IN_REVIEW), t1[0], t1[1], "completed");
        // A completed case is not waiting, even though its instance still runs at an approval
        // step.
        at(add("C6", Status::COMPLETED), t1[0], t1[1]);
        at(add("C7", Status::LEGAL_QUESTION), t1[0], t1[5], "cancelled");
        at(add("C8", Status::REQUESTER_WAITING), t2[0], t2[1]);
        at(add("C9", Status::IN_REVIEW), t1[0], t1[2]);
        at(add("S1", Status::IN_REVIEW, true), t1[0], t1[1]);
    }

    // An instance of the template of template_step standing at step, which may belong to
    // another template; a finished instance keeps its step.
    void instance(qint64 case_id, qint64 template_step, qint64 step, const QString& status) {
        // The template id is selected from the row of template_step while step is stored as given,
        // which lets the two disagree. If template_step does not exist, the SELECT yields no row
        // and nothing is inserted.
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("INSERT INTO case_workflow_instances (case_id, template_id, "
                                      "current_step_id, status) SELECT ?, template_id, ?, ? FROM "
                                      "workflow_steps WHERE id = ?"),
                       case_id, step, status, template_step);
        });
    }

    // Also makes the session current, or clears it for null, so it has to run before the reads it
    // is meant for. Null gives a context without a role.
    ListContext as(const access::UserSession* s) {
        return HomeDbTest::as(s, s ? QStringLiteral("approver") : QString(), false);
    }

    // The count is kept apart from the lists because without a session it can be smaller than
    // their sizes together.
    struct Expected {
        QStringList intermediate, final;
        int count = 0;
    };

    // The waiting cases as the per-case operations answer them: the visible cases waiting at
    // ready for approval, then at the manager's review, then the other open cases whose running
    // instance stands at an approval step of any template, each group newest change first;
    // kept by their waiting kind, a ready case without workflow as final. Without a session
    // only the first two groups count.
    Expected expected(const access::UserSession* s) {
        const std::optional<access::UserSession> session =
            s ? std::optional<access::UserSession>(*s) : std::nullopt;
        // The tests call as(s) before this method, so these reads run under the same session as
        // the models being compared.
        const std::vector<intake::Request> visible = intake::RequestRepo::list_all(cfg, false);
        const std::vector<workflow::WorkflowStep> steps = intake::readonly(
            cfg, [](intake::Connection& db) { return workflow::WorkflowStepRepo::list_all(db); });
        // A returned instance still counts as running; a completed or cancelled one does not. The
        // step is looked up among those of all templates, so C4, standing at a step of the other
        // flow, passes here and it is left to the kind query to decide about it.
        const auto at_running_approval_step = [&](qint64 case_id) {
            const auto inst = workflow::get_instance_by_case(cfg, case_id);
            if (!inst || (inst->status != "in_progress" && inst->status != "returned"))
                return false;
            for (const auto& step : steps)
                if (inst->current_step_id && step.id == *inst->current_step_id)
                    return step.step_type == "approval" || step.step_type == "final_approval";
            return false;
        };
        // The status alone decides the first two groups. B4 therefore stays in group 1 although
        // its instance is completed, while C5, with an instance in the same state, lands in group
        // 3, which means not waiting.
        const auto group = [&](const intake::Request& r) {
            if (r.status == Status::READY_FOR_APPROVAL) return 0;
            if (r.status == Status::LEGAL_MANAGER_REVIEW) return 1;
            if (r.status != Status::COMPLETED && at_running_approval_step(r.id)) return 2;
            return 3;
        };
        Expected out;
        // One pass per group over the same list keeps the list's own order inside each group.
        for (int g = 0; g < 3; ++g) {
            for (const intake::Request& r : visible) {
                if (group(r) != g) continue;
                // A ready case that has an instance needs a kind to be listed. A3, at the review
                // step, gets into neither list for the role approver, while A1 enters through the
                // last condition because it has no instance.
                const auto kind = workflow::get_approver_waiting_kind(cfg, r.id, session);
                QStringList* part = nullptr;
                if (kind == workflow::ApproverWaitingKind::INTERMEDIATE)
                    part = &out.intermediate;
                else if (kind == workflow::ApproverWaitingKind::FINAL ||
                         (!kind && g == 0 && !workflow::is_workflow_case(cfg, r.id)))
                    part = &out.final;
                if (!part) continue;
                *part << r.request_id;
                // Reached just for cases already put into a list, so with a session the count
                // equals the two sizes together.
                if (s || g < 2) ++out.count;
            }
        }
        return out;
    }

    access::UserSession approver, named, member;
};

// Repeats the comparison for four sessions over the same data; the null one stands for nobody
// logged in.
TEST_F(ApproverWaiting, CardAndListsGiveThePerCaseAnswersReadAloneOrShared) {
    const std::vector<const access::UserSession*> sessions = {&approver, &named, &member, nullptr};
    for (const access::UserSession* s : sessions) {
        SCOPED_TRACE(s ? s->login_id.toStdString() : "no session");
        ListContext ctx = as(s);
        const Expected want = expected(s);
        // Order is compared as well as membership, and the combined filter must give the
        // intermediate cases first and the final ones after them.
        const auto check = [&](const ListContext& c) {
            EXPECT_EQ(numbers(ui::InlineListModel::cases_for_filter(c, ui::filters::WF_APPROVAL)),
                      want.intermediate);
            EXPECT_EQ(
                numbers(ui::InlineListModel::cases_for_filter(c, ui::filters::WF_FINAL_APPROVAL)),
                want.final);
            EXPECT_EQ(
                numbers(ui::InlineListModel::cases_for_filter(c, ui::filters::APPROVER_WAITING)),
                want.intermediate + want.final);
        };
        EXPECT_EQ(ui::HomeApproverModel::read_counts(ctx).value("rfa_waiting"), want.count);
        check(ctx);
        // A refresh: the card's read first, then the lists on the same connection.
        intake::read_snapshot(cfg, [&](intake::Connection& db) {
            // The holders start as empty optionals behind shared pointers, so copies of this
            // context see what one read leaves there. The card's read has to fill
            // approver_waiting, which is checked before the lists run.
            ListContext shared = ctx;
            shared.db = &db;
            shared.routing = std::make_shared<std::optional<workflow::CaseRouting>>();
            shared.approver_waiting = std::make_shared<std::optional<ui::WaitingSplit>>();
            EXPECT_EQ(ui::HomeApproverModel::read_counts(shared).value("rfa_waiting"), want.count);
            EXPECT_TRUE(shared.approver_waiting->has_value());
            check(shared);
        });
    }
}

TEST_F(ApproverWaiting, TheRoleApproverWaitsAtHisStepsAndTheLegacyReadyCases) {
    // Anchors the per-case answers above: what the role's holder outside the department sees.
    as(&approver);
    // A5 and B2 stand at t1[1], and so does B4, whose finished instance makes no difference at the
    // manager's review. A1 has no workflow, A2 stands at t1[5], C3 at the dynamic step and C8 at
    // the last step of the other flow. Three and four make the count of 7.
    const Expected want = expected(&approver);
    QStringList intermediate = want.intermediate, final = want.final;
    // The order is already compared in the test above, so sorting leaves membership as the one
    // thing checked here.
    intermediate.sort();
    final.sort();
    EXPECT_EQ(intermediate, (QStringList{"A5", "B2", "B4"}));
    EXPECT_EQ(final, (QStringList{"A1", "A2", "C3", "C8"}));
    EXPECT_EQ(want.count, 7);
    as(nullptr);
    // C2 waits at the department step with the status received, which puts it in group 2. Without
    // a session it is listed but not counted, so the count falls below the two sizes together.
    const Expected nobody = expected(nullptr);
    EXPECT_TRUE(nobody.intermediate.contains("C2"));
    EXPECT_LT(nobody.count, nobody.intermediate.size() + nobody.final.size());
}

TEST_F(ApproverWaiting, ASearchTextNarrowsTheListButNeverTheSharedCard) {
    ListContext ctx = as(&approver);
    intake::read_snapshot(cfg, [&](intake::Connection& db) {
        ctx.db = &db;
        ctx.routing = std::make_shared<std::optional<workflow::CaseRouting>>();
        ctx.approver_waiting = std::make_shared<std::optional<ui::WaitingSplit>>();
        ui::ListSearch search;
        search.title = QStringLiteral("A2");
        EXPECT_EQ(
            numbers(ui::InlineListModel::read_cases(ctx, ui::filters::APPROVER_WAITING, search)),
            QStringList{"A2"});
        // A searched read must leave the shared holder empty. If it stored its single hit there,
        // the card read next would show 1 instead of 7.
        EXPECT_FALSE(ctx.approver_waiting->has_value());
        EXPECT_EQ(ui::HomeApproverModel::read_counts(ctx).value("rfa_waiting"), 7);
        // Now the holder has been filled by the card with the unsearched cases, and the search
        // must still narrow the list to one.
        EXPECT_EQ(
            numbers(ui::InlineListModel::read_cases(ctx, ui::filters::APPROVER_WAITING, search)),
            QStringList{"A2"});
    });
}

}  // namespace
