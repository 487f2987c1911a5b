/*
 * Checks how safe_file_name turns any text into a single file name, through a table of input and
 * expected pairs and two tests of the length cut. One parameterized body runs the whole table, and
 * a row's name becomes the suffix of its test. The length tests check properties instead of whole
 * strings: the size in UTF-16 units against the limit, the extension still at the end, and no high
 * surrogate left without its partner.
 */
#include <gtest/gtest.h>

#include "support/qt_print.h"
#include "util/safe_name.h"

using varrow::util::safe_file_name;

namespace {

struct NameCase {
    const char* name;
    QString input;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row shows its name and not a
// dump of its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, MapsTrimsAndUnreserves) {
    EXPECT_EQ(safe_file_name(GetParam().input), GetParam().expected);
}

// Characters are replaced one for one, while blanks and dots at the end are dropped. In
// "../../x.docx" the two slashes become underscores, and a further underscore goes in front
// because the result would begin with a dot. "..." trims to nothing and so ends as "_", like the
// empty input.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileName,
    ::testing::Values(
        NameCase{"japanese_kept", QStringLiteral("20261226_120000_秘密保持契約_法務稟議.docx"),
                 QStringLiteral("20261226_120000_秘密保持契約_法務稟議.docx")},
        NameCase{"separators_and_forbidden", QStringLiteral("a/b\\c:d*e?f\"g<h>i|j.docx"),
                 QStringLiteral("a_b_c_d_e_f_g_h_i_j.docx")},
        NameCase{"path_traversal_stays_one_component", QStringLiteral("../../x.docx"),
                 QStringLiteral("_.._.._x.docx")},
        NameCase{"c0_del_c1_controls", QString::fromUtf16(u"a\u0001b\tc\u007Fd\u0085e.docx"),
                 QStringLiteral("a_b_c_d_e.docx")},
        NameCase{"bidi_overrides_cannot_disguise_extension",
                 QString::fromUtf16(u"report\u202Excod.exe"), QStringLiteral("report_xcod.exe")},
        NameCase{"trailing_dots_and_blanks", QStringLiteral("  memo. . "), QStringLiteral("memo")},
        NameCase{"reserved_device_names", QStringLiteral("con.docx"), QStringLiteral("con_.docx")},
        NameCase{"reserved_com_port", QStringLiteral("COM1"), QStringLiteral("COM1_")},
        NameCase{"not_reserved_com0", QStringLiteral("COM0.docx"), QStringLiteral("COM0.docx")},
        NameCase{"only_unsafe_becomes_underscores", QStringLiteral("//"), QStringLiteral("__")},
        NameCase{"empty_becomes_underscore", QString(), QStringLiteral("_")},
        NameCase{"only_dots", QStringLiteral("..."), QStringLiteral("_")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeFileNameLength, LongNameIsCutKeepingTheExtension) {
    // The name has 311 UTF-16 units: 300, then 6 of the tail and 5 of ".docx". None is a
    // surrogate, so the cut can meet the limit exactly.
    const QString name = QString(300, u'長') + QStringLiteral("_引継ぎ資料.docx");
    const QString safe = safe_file_name(name);
    EXPECT_EQ(safe.size(), varrow::util::SAFE_NAME_MAX);
    EXPECT_TRUE(safe.endsWith(QStringLiteral(".docx")));
    EXPECT_TRUE(safe.startsWith(QString(10, u'長')));
}

TEST(SafeFileNameLength, CutNeverSplitsASurrogatePair) {
    QString name;
    for (int i = 0; i < 100; ++i) name += QString::fromUtf16(u"\U0001F534");
    const QString safe = safe_file_name(u'x' + name + QStringLiteral(".docx"), 20);
    // An upper bound and not an equality, since keeping pairs whole can cost one unit.
    EXPECT_LE(safe.size(), 20);
    EXPECT_TRUE(safe.endsWith(QStringLiteral(".docx")));
    for (qsizetype i = 0; i < safe.size(); ++i)
        if (safe.at(i).isHighSurrogate()) EXPECT_TRUE(i + 1 < safe.size() && safe.at(i + 1).isLowSurrogate());
}

}  // namespace
