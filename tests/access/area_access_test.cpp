/*
 * Pins down who may see files of which area: the rule for a single area first, then the list of
 * visible areas and the filter over file records, which have to agree with it. Access comes from
 * three sources, namely the role codes, the admin flag and being the uploader, and the last counts
 * only beside a known role. The filter runs on two record types, one without an uploader id and
 * one with it, to cover matching by name and by id. No database is needed, as all input is built
 * in the tests.
 */
#include "access/area_access.h"

#include <gtest/gtest.h>

#include "intake/models.h"
#include "support/qt_print.h"

using namespace varrow;
using namespace varrow::access;

namespace {

// The position in this list is the position in the visibility strings below, so adding or moving
// an area means editing every expected string.
const QStringList AREAS = {"00_Request",  "10_Legal_Working", "20_Legal_Return",
                           "30_Approval", "90_Audit",         "90_Log"};

// A file record that carries the uploader's id.
struct IdFile {
    QString area;
    QString uploaded_by;
    std::optional<qint64> uploaded_by_user_id;
};

}  // namespace

TEST(AreaAccessTest, RoleTableForEveryArea) {
    // One letter per area of AREAS: which of them the roles see.
    struct Case {
        QStringList roles;
        QString visible;  // "1" per visible area in AREAS order
    };
    // Several roles add up: requester (101000) with approver (101100) gives 101100. An unknown
    // code such as legal_staff grants nothing but takes nothing away either, so legal_staff with
    // requester is still 101000.
    const Case cases[] = {
        {{"requester"}, "101000"},
        {{"sales"}, "101000"},
        {{"legal"}, "111100"},
        {{"legal_manager"}, "111100"},
        {{"approver"}, "101100"},
        {{"auditor"}, "111111"},
        {{"system_admin"}, "111111"},
        {{"legal_staff"}, "000000"},
        {{}, "000000"},
        {{"", "legal_staff", "unknown"}, "000000"},
        {{"legal_staff", "requester"}, "101000"},
        {{"requester", "approver"}, "101100"},
    };
    for (const Case& c : cases) {
        QString got;
        for (const QString& area : AREAS) got += can_view_area(c.roles, area) ? '1' : '0';
        EXPECT_EQ(got, c.visible) << c.roles.join(',').toStdString();
        // The admin flag opens everything, whatever the roles.
        for (const QString& area : AREAS) EXPECT_TRUE(can_view_area(c.roles, area, true));
    }
}

TEST(AreaAccessTest, BlankAndPaddedAreas) {
    // A blank area is open to anyone with a known role, even one as narrow as requester; without
    // such a role it stays closed.
    EXPECT_TRUE(can_view_area({"requester"}, QString()));
    EXPECT_TRUE(can_view_area({"approver"}, QStringLiteral("   ")));
    EXPECT_FALSE(can_view_area({"legal_staff"}, QString()));
    EXPECT_FALSE(can_view_area({}, QString()));
    // Padding is ignored in the comparison, and the trimmed area still follows the role table:
    // open to approver, closed to requester.
    EXPECT_TRUE(can_view_area({"approver"}, QStringLiteral(" 30_Approval ")));
    EXPECT_FALSE(can_view_area({"requester"}, QStringLiteral(" 30_Approval ")));
}

TEST(AreaAccessTest, OwnUploadNeedsAKnownRole) {
    // The last argument marks the viewer's own upload. It opens an area the role table denies to
    // requester, but cannot stand in for a missing role.
    EXPECT_TRUE(can_view_area({"requester"}, QStringLiteral("10_Legal_Working"), false, true));
    EXPECT_FALSE(can_view_area({"legal_staff"}, QStringLiteral("00_Request"), false, true));
    EXPECT_FALSE(can_view_area({}, QStringLiteral("00_Request"), false, true));
}

TEST(AreaAccessTest, VisibleAreas) {
    // The union of 111100 and 101100, with each area listed once although both roles grant three
    // of them.
    EXPECT_EQ(get_visible_areas({"legal", "approver"}),
              (QStringList{"00_Request", "10_Legal_Working", "20_Legal_Return", "30_Approval"}));
    EXPECT_EQ(get_visible_areas({"sales"}), (QStringList{"00_Request", "20_Legal_Return"}));
    EXPECT_EQ(get_visible_areas({"legal_staff"}), QStringList());
    // Even the admin flag yields five areas here, while can_view_area with that flag also accepts
    // 90_Log.
    EXPECT_EQ(get_visible_areas({}, true).size(), 5);
    EXPECT_EQ(get_visible_areas({"auditor"}).size(), 5);  // never 90_Log: not a policy area
}

TEST(AreaAccessTest, FilterByNameForFilesWithoutUploaderId) {
    auto file = [](const char* area, const char* by) {
        intake::FileRecord f;
        f.area = QString::fromUtf8(area);
        f.uploaded_by = QString::fromUtf8(by);
        return f;
    };
    const std::vector<intake::FileRecord> files = {
        file("00_Request", "山田"), file("10_Legal_Working", "山田"),
        file("10_Legal_Working", "法務"), file("20_Legal_Return", "法務"), file("", "誰か")};
    auto areas_of = [](const std::vector<intake::FileRecord>& v) {
        QStringList out;
        for (const auto& f : v) out << f.area + QLatin1Char('/') + f.uploaded_by;
        return out;
    };
    // The second file is kept only because the uploader's name matches; the third lies in the same
    // area but belongs to someone else and is dropped. The last passes through its blank area.
    EXPECT_EQ(
        areas_of(filter_files_by_area(files, {"requester"}, false, QStringLiteral("山田"))),
        (QStringList{"00_Request/山田", "10_Legal_Working/山田", "20_Legal_Return/法務", "/誰か"}));
    EXPECT_EQ(areas_of(filter_files_by_area(files, {"requester"})),
              (QStringList{"00_Request/山田", "20_Legal_Return/法務", "/誰か"}));
    EXPECT_EQ(filter_files_by_area(files, {"legal_staff"}, false, QStringLiteral("山田")).size(),
              0u);
    EXPECT_EQ(filter_files_by_area(files, {}, true).size(), files.size());
    EXPECT_TRUE(filter_files_by_area(std::vector<intake::FileRecord>{}, {"auditor"}).empty());
}

TEST(AreaAccessTest, OwnUploadsMatchByUserIdWhereKnown) {
    const std::vector<IdFile> files = {
        {"10_Legal_Working", "山田", 7},             // mine, by id
        {"10_Legal_Working", "山田", 8},             // another 山田
        {"10_Legal_Working", "山田", std::nullopt},  // older row: the name decides
        {"10_Legal_Working", "旧姓", 7},             // mine, though my name changed since
    };
    // Where both ids are known they decide alone, against an equal name as well as for a different
    // one. The second row drops out, so mine[1] is the third row of the input.
    const auto mine = filter_files_by_area(files, {"requester"}, false, QStringLiteral("山田"), 7);
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0].uploaded_by_user_id, 7);
    EXPECT_FALSE(mine[1].uploaded_by_user_id);
    EXPECT_EQ(mine[2].uploaded_by, QStringLiteral("旧姓"));
    // Without the viewer's id, a file stamped with an id is nobody's by name.
    EXPECT_EQ(filter_files_by_area(files, {"requester"}, false, QStringLiteral("山田")).size(), 1u);
}

TEST(AreaAccessTest, SessionHelpers) {
    EXPECT_TRUE(session_role_codes(std::optional<UserSession>()).isEmpty());
    EXPECT_FALSE(session_is_system_admin(nullptr));
    UserSession s;
    s.role_codes = {"legal", "legal"};
    s.is_system_admin = true;
    // The codes come back as stored; duplicates are not removed.
    EXPECT_EQ(session_role_codes(&s), (QStringList{"legal", "legal"}));
    EXPECT_TRUE(session_is_system_admin(std::optional<UserSession>(s)));
}
