// The new-request form: its validation order and texts, the file list's acceptance, the risk
// vocabulary and the gateway answers built from it, and the form's type changes.
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>

#include "case_fixture.h"
#include "support/param_names.h"
#include "ui/case/new_request_frame.h"
#include "ui/case/new_request_model.h"
#include "ui/case/risk_questions.h"
#include "util/json_text.h"

namespace varrow::testing {
namespace {

using ui::NewRequestModel;
namespace rq = ui::risk_questions;

// One row of the validation table: three raw form texts go in, an error text and an optional date
// come out. An empty error means the input passes, which need not give a date:
// blank_deadline_is_none passes without one.
struct ValidationCase {
    const char* name;
    QString type, title, deadline, error;
    // Rows that leave this out get nullopt, so the refused rows also state that no date comes back
    // with an error.
    std::optional<QDate> date;
};
void PrintTo(const ValidationCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class NewRequestValidation : public ::testing::TestWithParam<ValidationCase> {};

// Compares both halves of the result, since a refusal that still carried a parsed date would be as
// wrong as a missing error.
TEST_P(NewRequestValidation, FirstFailingRuleWins) {
    const auto& c = GetParam();
    const auto r = NewRequestModel::validate(c.type, c.title, c.deadline);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.deadline, c.date);
}

const QString BAD = QStringLiteral("外部締切日の形式が不正です。YYYY-MM-DD で入力してください。");

// The first row breaks the type, title and deadline rules together and must report the type, which
// fixes the order. The deadline may take three ISO 8601 forms: with two dashes, without dashes, or
// as a week date. 2025-W01-1 is the Monday of week 1; 1 January 2025 is a Wednesday, so that
// Monday is 2024-12-30. The year 2025 has 52 ISO weeks, which makes W53 a bad date like 30
// February.
INSTANTIATE_TEST_SUITE_P(
    Table, NewRequestValidation,
    ::testing::Values(
        ValidationCase{"no_type_beats_everything", "", "", "bad", "契約類型: 必須項目です"},
        ValidationCase{"blank_title", "nda", "   ", "", "件名: 必須項目です"},
        ValidationCase{"day_that_does_not_exist", "nda", "t", "2025-02-30", BAD},
        ValidationCase{"slashes", "nda", "t", "2025/03/01", BAD},
        ValidationCase{"one_dash_only", "nda", "t", "2025-0301", BAD},
        ValidationCase{"blank_deadline_is_none", "nda", "t", "   ", ""},
        ValidationCase{"iso_date", "nda", "t", "2025-03-01", "", QDate(2025, 3, 1)},
        ValidationCase{"basic_form", "nda", "t", "20250301", "", QDate(2025, 3, 1)},
        ValidationCase{"week_date", "nda", "t", "2025-W01-1", "", QDate(2024, 12, 30)},
        ValidationCase{"week_53_of_a_52_week_year", "nda", "t", "2025-W53-1", BAD}),
    [](const auto& info) { return test_name_of(info.param.name); });

class NewRequestFiles : public TempConfigTest {};

TEST_F(NewRequestFiles, SuffixAndSizeRefusals) {
    cfg.max_file_size_mb = 1;
    // Makes a file of an exact size without writing content. The QFile closes when the lambda
    // returns, so the size is settled before file_refusal looks at it.
    const auto make = [&](const QString& name, qint64 size) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        return path(name);
    };
    // A name without a suffix is refused too, and the message then ends after the colon because
    // there is no suffix to show.
    EXPECT_EQ(NewRequestModel::file_refusal(cfg, make("README", 1)), "許可されていないファイル形式です: ");
    // The suffix test ignores case and the limit is inclusive: 1 MB is 1024 * 1024 = 1048576
    // bytes, which passes, while one byte more is refused below.
    EXPECT_EQ(NewRequestModel::file_refusal(cfg, make("A.DOCX", 1048576)), "");
    EXPECT_EQ(NewRequestModel::file_refusal(cfg, make("b.docx", 1048577)),
              "ファイルサイズが上限 (1MB) を超えています: b.docx");
}

// Pins the codes as well as the texts, because the form stores the codes and the gateway documents
// are built from them.
TEST(RiskVocabulary, TypesPositionsAndQuestions) {
    EXPECT_EQ(rq::gateway_type("nda"), "nda");
    EXPECT_EQ(rq::gateway_type("outsource_contract"), "work");
    EXPECT_EQ(rq::gateway_type("outsource_quasi_delegation"), "service");
    EXPECT_EQ(rq::gateway_type("dev_maintenance"), "service");
    EXPECT_EQ(rq::gateway_type("sales_basic_agreement"), "sale");
    // A type the mapping does not know becomes "other" instead of failing, and further down it
    // still gets one position to choose, the unknown one.
    EXPECT_EQ(rq::gateway_type("custom_type"), "other");
    const auto lic = rq::role_options("license_agreement");
    ASSERT_EQ(lic.size(), 3u);
    EXPECT_EQ(lic[0], (rq::Option{"ライセンサー", "vendor"}));
    EXPECT_EQ(lic[1], (rq::Option{"ライセンシー", "client"}));
    EXPECT_EQ(lic[2], (rq::Option{"不明", "unknown"}));
    EXPECT_EQ(rq::role_options("custom_type"), (std::vector<rq::Option>{{"不明", "unknown"}}));
    QStringList defaults;
    // Joins key and default so that one comparison covers the questions' order, their number and
    // their defaults. The lookups by index below rest on this order: [3] is deal_value_band.
    for (const auto& q : rq::common_questions()) defaults << q.key + "=" + q.default_value;
    EXPECT_EQ(defaults, (QStringList{"template_owner=unknown", "counterparty_power=unknown",
                                     "signing_urgency=unknown", "deal_value_band=unknown",
                                     "unknown_exists=no"}));
    EXPECT_EQ(rq::common_questions()[3].options[1].first, QString::fromUtf8("100万〜1000万"));
    EXPECT_EQ(rq::type_questions("outsource_contract")[0].key, "work_acceptance_required");
    EXPECT_EQ(rq::type_questions("dev_maintenance")[1].key, "service_system_access");
    // A type may have no questions of its own; the empty list is a valid answer.
    EXPECT_TRUE(rq::type_questions("saas_review").empty());
}

TEST(RiskVocabulary, GatewayDocumentsCarryTheAnswers) {
    const auto [answers, result] = rq::_build_gateway_json(
        "outsource_contract", "orderer", {{"signing_urgency", "today"}, {"unknown_exists", "no"}},
        {{"work_custom_spec", "yes"}});
    // Parsing first proves that the text is JSON; the searches after it work on the raw text and
    // so do not depend on where a value is nested.
    const auto a = util::json_parse(answers);
    EXPECT_EQ(a.dump().find("\\u"), std::string::npos);  // non-ASCII kept as it is
    EXPECT_NE(answers.indexOf("work"), -1);
    EXPECT_NE(answers.indexOf("orderer"), -1);
    EXPECT_NE(answers.indexOf("work_custom_spec"), -1);
    EXPECT_TRUE(util::json_parse(result).is_object());
    // An empty object would pass the is_object check above, so this line asks for content as well.
    EXPECT_NE(result, "{}");
}

class NewRequestForm : public CaseScreenTest {};

// One form goes through three types in turn, dpa, nda and outsource_contract, so each step starts
// from what the previous one left behind.
TEST_F(NewRequestForm, TypeChangeResetsPositionAndTypeAnswersButKeepsCommonOnes) {
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    app.show_new_request();
    auto* form = dynamic_cast<ui::NewRequestFrame*>(app.current_frame());
    ASSERT_NE(form, nullptr);
    auto* type = child<QComboBox>(form, "new_type");
    auto* dpa = child<QCheckBox>(form, "new_dpa");
    // The entry is found by its configured label, not by a fixed index, so the order of types in
    // the configuration does not matter. The handler is then called directly.
    type->setCurrentIndex(type->findText(cfg.contract_type_label("dpa")));
    form->_on_type_changed();
    EXPECT_TRUE(dpa->isChecked());
    form->set_answer("signing_urgency", "today");
    type->setCurrentIndex(type->findText(cfg.contract_type_label("nda")));
    form->_on_type_changed();
    EXPECT_FALSE(dpa->isChecked());
    EXPECT_EQ(form->position_labels(), (QStringList{"開示側", "受領側", "双方", "不明"}));
    // After a type change the first position in the list is selected: 開示側 stands first for nda and
    // its code is discloser.
    EXPECT_EQ(form->selected_position(), "discloser");
    form->set_answer("nda_personal_data", "yes");
    // Moves the position off its default, so that orderer after the next change shows a real reset
    // and not a value that happened to stay.
    form->set_answer("our_role", "mutual");
    type->setCurrentIndex(type->findText(cfg.contract_type_label("outsource_contract")));
    form->_on_type_changed();
    EXPECT_EQ(form->selected_position(), "orderer");
    EXPECT_EQ(form->common_answers().value("signing_urgency"), "today");
    const auto ta = form->type_answers();
    EXPECT_EQ(ta.keys(), (QStringList{"work_acceptance_required", "work_custom_spec",
                                      "work_on_site_or_system"}));
    // The nda answer set to yes is gone with its question, and the new type's questions start at
    // unknown.
    for (const auto& v : ta) EXPECT_EQ(v, "unknown");

    // The file list: refused suffix reported, duplicates listed once.
    const QString a = write_file("a.docx"), exe = write_file("x.exe");
    // One pick returns three paths, one of them twice. The good file is kept although another in
    // the same pick is refused.
    prompts.file_lists.push_back({a, exe, a});
    form->_add_files();
    EXPECT_EQ(form->attached_files(), QStringList{a});
    EXPECT_EQ(prompts.last().text, "許可されていないファイル形式です: .exe");

    // No title: nothing is asked, nothing registered.
    prompts.clear();
    // The type is chosen by now, so the title is the first rule to fail. The text is the one
    // NewRequestModel::validate gives, shown under the error title.
    form->_on_submit();
    EXPECT_EQ(prompts.log(), QStringList{"エラー|件名: 必須項目です"});
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM requests"), QStringList{"0"});
}

}  // namespace
}  // namespace varrow::testing
