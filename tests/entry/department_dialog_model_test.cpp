// The department dialog's save without widgets: its checks in order, generated codes, and the
// update of an existing department that keeps its code.
#include "ui/admin/department_dialog_model.h"

#include <gtest/gtest.h>

#include "access/auth_repository.h"
#include "entry_fixture.h"
#include "support/qt_print.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;

namespace {

class DeptModelTest : public vt::EntryDbTest {
  protected:
    std::optional<access::Department> find(qint64 id) {
        for (const auto& d : access::DepartmentRepo::list_all(cfg))
            if (d.id == id) return d;
        return std::nullopt;
    }
};

TEST_F(DeptModelTest, NewDepartmentChecksAndGeneratedCode) {
    add_department("dept_001", "営業一部");
    const qint64 inactive = add_department("dept_003", "旧部署");
    access::Department off = *find(inactive);
    off.is_active = false;
    access::DepartmentRepo::update(cfg, off);

    const DeptEditModel m(cfg, std::nullopt);
    EXPECT_TRUE(m.is_new());
    EXPECT_EQ(m.title(), "部署追加");
    EXPECT_EQ(m.save(cfg, "  ", "", true).error, "部署名を入力してください。");
    // A name that an inactive department carries is taken too.
    EXPECT_EQ(m.save(cfg, " 旧部署 ", "", true).error, "同名の部署「旧部署」が既に存在します。");
    EXPECT_EQ(m.save(cfg, "新部署", " dept_001 ", true).error,
              "部署コード「dept_001」は既に使用されています。");
    EXPECT_EQ(count_rows("departments"), 2);

    const DeptSaveResult r = m.save(cfg, " 新部署 ", "", /*active=*/false);
    ASSERT_TRUE(r.saved) << r.error;
    ASSERT_TRUE(r.new_id);
    const auto made = find(*r.new_id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->department_code, "dept_002");
    EXPECT_EQ(made->department_name, "新部署");
    EXPECT_TRUE(made->is_active);  // a new department is always active

    const DeptSaveResult typed = m.save(cfg, "法務部", " legal ", true);
    ASSERT_TRUE(typed.saved);
    EXPECT_EQ(find(*typed.new_id)->department_code, "legal");
}

TEST_F(DeptModelTest, EditingRenamesAndSwitchesTheActiveFlag) {
    const qint64 a = add_department("sales1", "営業一部");
    add_department("sales2", "営業二部");

    const DeptEditModel m(cfg, a);
    EXPECT_EQ(m.title(), "部署編集");
    EXPECT_EQ(m.initial_name(), "営業一部");
    EXPECT_EQ(m.initial_code(), "sales1");
    EXPECT_TRUE(m.initial_active());
    EXPECT_EQ(m.save(cfg, "営業二部", "", true).error, "同名の部署「営業二部」が既に存在します。");
    // Its own name is no clash.
    const DeptSaveResult same = m.save(cfg, "営業一部", "ignored", false);
    ASSERT_TRUE(same.saved) << same.error;
    EXPECT_FALSE(same.new_id);
    EXPECT_FALSE(find(a)->is_active);
    EXPECT_EQ(find(a)->department_code, "sales1");

    ASSERT_TRUE(DeptEditModel(cfg, a).save(cfg, "第一営業部", "", true).saved);
    EXPECT_EQ(find(a)->department_name, "第一営業部");
    EXPECT_TRUE(find(a)->is_active);

    // An id that is not stored leaves the fields empty.
    const DeptEditModel missing(cfg, 9999);
    EXPECT_FALSE(missing.is_new());
    EXPECT_EQ(missing.initial_name(), "");
}

}  // namespace
