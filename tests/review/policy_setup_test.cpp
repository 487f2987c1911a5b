// The policy reader, its defaults, and the analyzer set-up with its dictionary search.
#include <gtest/gtest.h>

#include <QFile>

#include "masking_fixture.h"
#include "review/layer5_execution/masking_engine/analyzer_setup.h"
#include "review/layer5_execution/masking_engine/fast_regex.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"
#include "review/layer5_execution/masking_engine/policy.h"
#include "util/errors.h"

namespace varrow::review {
namespace {

using testing::EngineDir;
using testing::write_file;
using util::Json;

TEST(PolicyTest, UnreadablePoliciesPrintOneLineAndGiveDefaults) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no file
    } cases[] = {{"missing", nullptr},
                 {"malformed", "output: [unclosed\n"},
                 {"list_on_top", "- a\n- b\n"},
                 {"scalar_on_top", "just text\n"}};
    for (const auto& c : cases) {
        // A new folder per case keeps one case's policy file from reaching the next.
        EngineDir dir;
        if (!c.content)
            QFile::remove(dir.policy_path());
        else
            write_file(dir.policy_path(), c.content);
        ::testing::internal::CaptureStdout();
        // Capture starts just before this call and ends just after it, so the output holds nothing
        // but what the loader printed.
        const Json policy = load_policy(dir.policy_path());
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(policy, Json::object()) << c.name;
        // Counting newlines rejects a parser message that runs over several lines.
        EXPECT_EQ(out.count(u'\n'), 1) << c.name << ": " << out;
        EXPECT_TRUE(out.startsWith(QStringLiteral("Error loading policy from %1: ").arg(dir.policy_path())))
            << c.name << ": " << out;

        // An unreadable policy leaves an empty object, so these values are the defaults the engine
        // runs with when its policy cannot be used.
        const MaskingSettings s = read_masking_settings(policy, {});
        EXPECT_EQ(s.mode, QStringLiteral("LABEL"));
        EXPECT_EQ(s.granularity, QStringLiteral("UNTIL_CITY"));
        EXPECT_EQ(s.review_threshold, 0.8);
        EXPECT_EQ(s.chunk_size, 15000);
        EXPECT_EQ(s.chunk_overlap, 300);
        EXPECT_EQ(s.fast_threshold, 400000);
        EXPECT_EQ(s.black_min_len, 3);
        EXPECT_FALSE(s.force_fast);
        EXPECT_FALSE(s.dict_dir.has_value());
    }
    // The policy file that comes with a new folder also gives an empty object, but silently: the
    // printed line marks a failure, not merely a policy without settings.
    EngineDir empty;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_policy(empty.policy_path()), Json::object());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(PolicyTest, ShippedPolicyAndWordLists) {
    EngineDir dir;
    const QString base = QStringLiteral(VARROW_SOURCE_DATA_DIR) +
                         QStringLiteral("/engine/layer5_execution/masking_engine");
    // Runs on the delivered policy and word lists but without an analyzer, so the result does not
    // depend on an installed dictionary.
    MaskingEngine engine(base + QStringLiteral("/resources/masking_policy.yaml"), base, {},
                         testing::no_analyzer());
    const MaskingSettings& s = engine.settings();
    EXPECT_EQ(s.granularity, QStringLiteral("UNTIL_CITY"));
    EXPECT_EQ(s.review_threshold, 0.8);
    // Only the order of the two is pinned; the delivered numbers may change as long as ADDRESS
    // stays above PHONE.
    EXPECT_GT(s.priorities.value(QStringLiteral("ADDRESS")), s.priorities.value(QStringLiteral("PHONE")));
    EXPECT_EQ(engine.prefectures().size(), 47);
    EXPECT_TRUE(engine.prefectures().contains(QStringLiteral("沖縄県")));
    // Entries carry their prefecture in front, so a lookup needs the joined name and not the city
    // or ward alone.
    EXPECT_TRUE(engine.municipalities().contains(QStringLiteral("東京都千代田区")));
    EXPECT_TRUE(engine.municipalities().contains(QStringLiteral("福岡県北九州市")));
    // The prefectures where an address pattern begins are the delivered list's.
    EXPECT_EQ(engine.prefectures(), prefecture_names());
    // The address keeps its municipality and ends with its street part: the phone number after it
    // on the same line is masked on its own, the words between stay.
    const MaskingResult r = engine.mask_text_with_report(
        QStringLiteral("所在地：東京都港区芝公園1-1 TEL 03-1234-5678"));
    // Under UNTIL_CITY the street part 芝公園1-1 disappears with no label in its place, while the
    // phone number is replaced by a numbered label.
    EXPECT_EQ(r.masked_text, QStringLiteral("所在地：東京都港区 TEL [PHONE_01]"));
}

TEST(PolicyTest, ValuesOfTheWrongKindDoNotBreakTheEngine) {
    // Every section holds at least one value of the wrong type. Reading must go on past each of
    // them, so the valid ID priority after the bare 5 still arrives.
    const Json policy = Json::parse(R"({
        "entities": [{"name": "PERSON", "priority": "high"}, 5, {"name": "ID", "priority": 7}],
        "dict_dir": 3, "performance": {"force_fast": "yes", "nlp_chunk_size": 1.5},
        "global": {"allowlist": {"terms": ["A", 12, null]}},
        "output": {"mode": 1, "black_min_len": "x", "label_format": "nope"},
        "address": {"granularity": null}, "review": {"threshold": "high"}})");
    QStringList warnings;
    const MaskingSettings s =
        read_masking_settings(policy, [&](const QString& l) { warnings << l; });
    // The fallback of -1 tells the two outcomes apart: PERSON is kept with priority 0 although
    // "high" is no number, rather than being dropped.
    EXPECT_EQ(s.priorities.value(QStringLiteral("PERSON"), -1), 0);
    EXPECT_EQ(s.priorities.value(QStringLiteral("ID")), 7);
    EXPECT_FALSE(s.dict_dir.has_value());
    // Text is accepted for this switch: "yes" turns it on.
    EXPECT_TRUE(s.force_fast);
    // A chunk size of 1.5 is not rounded; the default is used.
    EXPECT_EQ(s.chunk_size, 15000);
    EXPECT_EQ(warnings.size(), 1);
    // The number 12 is kept as text and null is left out, so the list has two terms.
    EXPECT_EQ(s.allow_terms, (QStringList{QStringLiteral("A"), QStringLiteral("12")}));
    EXPECT_EQ(s.mode, QStringLiteral("LABEL"));
    EXPECT_EQ(s.black_min_len, 3);
    // A label format of the wrong kind ends up as null, not as the text "nope".
    EXPECT_TRUE(s.label_format.is_null());
    EXPECT_EQ(s.granularity, QStringLiteral("UNTIL_CITY"));
    EXPECT_EQ(s.review_threshold, 0.8);
}

// --- analyzer set-up ---------------------------------------------------------------------

struct Search {
    // Holds the folders that the search settings point into; they are deleted with this object, so
    // it must outlive whatever uses those settings.
    QTemporaryDir tmp;
    ModelSearch search;
    // Each search root is an empty folder of its own, so a dictionary installed on the machine
    // cannot change the result. The log folder has to exist for the log to be written.
    Search() {
        for (const char* d : {"unpack", "exe", "logs", "dicroot"}) QDir(tmp.path()).mkpath(d);
        search.unpack_dir = tmp.filePath("unpack");
        search.exe_dir = tmp.filePath("exe");
        search.log_dir = tmp.filePath("logs");
        search.dic_root = tmp.filePath("dicroot");
    }
    // Reads the file afresh on each call and gives an empty list when it cannot be opened, which
    // is why tests check the size before indexing. Blank lines are dropped, so an index counts
    // only lines with text.
    QStringList log_lines() const {
        QFile f(QDir(search.log_dir).filePath(kResolutionLogName));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST(AnalyzerSetupTest, NothingToLoadOutsideThePackage) {
    Search s;
    s.search.env_dicdir = s.tmp.filePath("missing");
    QDir(s.tmp.path()).mkpath("no_sysdic");
    write_file(s.tmp.filePath("no_sysdic/dicrc"), "");
    const QString standard = QDir(s.search.dic_root).filePath(kStandardModel);
    // Outside a package the standard path is returned even though nothing is there; the failure
    // comes only when the analyzer is built from it.
    EXPECT_EQ(resolve_model(s.search), standard);
    const QStringList lines = s.log_lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("NER model resolution"));
    EXPECT_EQ(lines[1], QStringLiteral("VARROW_NER_DICDIR=") + s.tmp.filePath("missing"));
    // A variable naming a missing folder is recorded and otherwise ignored.
    EXPECT_TRUE(lines.filter(QStringLiteral("env_path")).isEmpty());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("  FAIL: name:ipadic-utf8 -> ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  FAIL: name:debian -> ")));

    // A folder without sys.dic is tried and fails; then the engine masks regex-only.
    s.search.env_dicdir = s.tmp.filePath("no_sysdic");
    EXPECT_THROW(build_analyzer({}, s.search), util::Error);
    // Index 2 now holds the new attempt, where the first run had its ipadic-utf8 line: each
    // resolution starts the log over instead of appending.
    EXPECT_TRUE(s.log_lines()[2].startsWith(QStringLiteral("  FAIL: env_path -> ") +
                                            s.tmp.filePath("no_sysdic")));
    EngineDir dir;
    QStringList log;
    // The lambda takes a copy of the settings alone, because a QTemporaryDir cannot be copied. The
    // folder still belongs to the outer object.
    const ModelSearch search = s.search;
    MaskingEngine engine(
        dir.policy_path(), dir.base(), [&](const QString& l) { log << l; },
        [search](const QString& d) -> std::unique_ptr<TextAnalyzer> { return build_analyzer(d, search); });
    // The engine catches the factory's error and goes on, logging the cause first and the reduced
    // mode second.
    EXPECT_FALSE(engine.analyzer_available());
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("WARNING: NLP engine failed: ")));
    EXPECT_EQ(log[1], QStringLiteral("Falling back to regex-only mode (reduced accuracy)"));
    // A name after 担当： is still found by pattern, with no analyzer at hand.
    EXPECT_EQ(engine.mask_text_with_report(QStringLiteral("担当：木村")).masked_text,
              QStringLiteral("担当：[PERSON_01]"));
}

TEST(AnalyzerSetupTest, PackagedApplicationWithoutADictionaryFailsAfterWritingTheLog) {
    Search s;
    s.search.packaged = true;
    // Gives the walk through the models folder something to visit and reject, so a failed attempt
    // can be checked in the log.
    QDir(s.search.exe_dir).mkpath(QStringLiteral("models/empty"));
    try {
        // In a package there is no fall back to the standard path: the search itself throws, after
        // writing the log that is read below.
        resolve_model(s.search);
        ADD_FAILURE() << "no error";
    } catch (const util::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("packaged application"))) << e.message();
    }
    const QStringList lines = s.log_lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[1], QStringLiteral("VARROW_NER_DICDIR=(unset)"));
    // A packaged run records its two roots before any attempt, so attempts begin at index 4 here
    // and at index 2 outside a package.
    EXPECT_EQ(lines[2], QStringLiteral("unpack_dir=") + s.search.unpack_dir);
    EXPECT_EQ(lines[3], QStringLiteral("exe_dir=") + s.search.exe_dir);
    EXPECT_FALSE(lines.filter(QStringLiteral("  FAIL: subdir:") + s.search.exe_dir + "/models/empty").isEmpty());
    // A log folder that cannot be written is no reason for another error.
    s.search.log_dir = s.tmp.filePath("no/such/folder");
    EXPECT_THROW(resolve_model(s.search), util::Error);
}

// A copy of the system's dictionary, made of links to its files.
bool link_system_dictionary(const QString& to) {
    const QDir system(QStringLiteral("/var/lib/mecab/dic/ipadic-utf8"));
    if (!system.exists(QStringLiteral("sys.dic"))) return false;
    QDir().mkpath(to);
    for (const QString& f : system.entryList(QDir::Files))
        if (!QFile::link(system.filePath(f), QDir(to).filePath(f))) return false;
    return true;
}

TEST(AnalyzerSetupTest, PackagedApplicationFindsADictionaryInItsModelsFolder) {
    if (!mecab_available()) GTEST_SKIP() << "built without MeCab";
    Search s;
    s.search.packaged = true;
    const QString dic = s.search.unpack_dir + QStringLiteral("/models/ja/ipadic");
    // On a machine with MeCab but without the system dictionary at that path, this fails the test
    // and does not skip it.
    ASSERT_TRUE(link_system_dictionary(dic));
    // The dictionary lies two levels below models, so the search has to go down through
    // subfolders.
    EXPECT_EQ(resolve_model(s.search), dic);
    const QStringList lines = s.log_lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("  Found model dir: ") + dic));
    // The success is the last line because the search stops at the first dictionary that works.
    EXPECT_EQ(lines.last(), QStringLiteral("  OK: walk:%1 -> %1").arg(dic));

    // The variable wins over the package, and the registry holds the eleven recognizers when the
    // dictionaries hold only comments.
    EngineDir dir;
    // A file with only comments adds no recognizer, which gives the base count to compare with.
    write_file(dir.dict(QStringLiteral("custom_companies.txt")), "# none\n");
    s.search.env_dicdir = dic;
    const auto analyzer = build_analyzer(dir.base() + QStringLiteral("/resources/dict"), s.search);
    // The header takes indexes 0 to 3, so index 4 is the first attempt, and it is the variable's
    // folder.
    EXPECT_EQ(s.log_lines()[4], QStringLiteral("  OK: env_path -> ") + dic);
    EXPECT_EQ(analyzer->registry().recognizers().size(), 11u);
    write_file(dir.dict(QStringLiteral("custom_keywords.txt")), "極秘\n");
    // The word lists are read while the analyzer is built, so a new one is needed to see the added
    // keyword; one word raises the count from 11 to 12.
    EXPECT_EQ(build_analyzer(dir.base() + QStringLiteral("/resources/dict"), s.search)
                  ->registry().recognizers().size(),
              12u);
}

TEST(AnalyzerSetupTest, SystemDictionaryByName) {
    if (!mecab_available()) GTEST_SKIP() << "built without MeCab";
    Search s;
    s.search.dic_root = QStringLiteral("/var/lib/mecab/dic");
    // Checked before resolving, because without this dictionary the expected OK line could not
    // appear.
    if (!QFileInfo::exists(s.search.dic_root + QStringLiteral("/ipadic-utf8/sys.dic")))
        GTEST_SKIP() << "no UTF-8 IPAdic installed";
    EXPECT_EQ(resolve_model(s.search), s.search.dic_root + QStringLiteral("/ipadic-utf8"));
    EXPECT_EQ(s.log_lines().last(),
              QStringLiteral("  OK: name:ipadic-utf8 -> /var/lib/mecab/dic/ipadic-utf8"));
    // A dictionary in another character set does not load.
    if (QFileInfo::exists(QStringLiteral("/var/lib/mecab/dic/ipadic/sys.dic"))) {
        try {
            // Opened directly, past the search, so that the loader's own message about the
            // character set can be examined.
            open_mecab_engine(QStringLiteral("/var/lib/mecab/dic/ipadic"));
            ADD_FAILURE() << "EUC-JP dictionary opened";
        } catch (const util::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("not UTF-8"))) << e.message();
        }
    }
}

}  // namespace
}  // namespace varrow::review
