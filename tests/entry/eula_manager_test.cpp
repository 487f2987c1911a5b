// The consent record: where it lies, its exact file form, and which records count as a consent
// for the current agreement version.
#include "intake/eula_manager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "entry_fixture.h"
#include "intake/strings.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow::intake;
namespace vt = varrow::testing;

namespace {

using EulaRecord = vt::ConsentFolderTest;

// Checks the consent record from both ends: what save_consent writes to disk, and what
// load_consent and is_accepted make of a file. The tests on the fixture either save a real record
// or put raw JSON in its place with write_record, then read it back through the same path. Since
// save and load share nothing but that file, its location, exact text and acceptance rules are
// each pinned here. The timestamp test calls a plain function and needs no folder.
TEST_F(EulaRecord, SaveWritesTheSortedRecordThatLoadAccepts) {
    EXPECT_EQ(get_consent_path(), consent_file());
    EXPECT_FALSE(is_accepted());

    // The capture must exist before save_consent runs, because the log line is looked up in it
    // afterwards.
    varrow::util::LogCapture log;
    const ConsentInfo saved = save_consent();
    EXPECT_TRUE(saved.accepted);
    EXPECT_EQ(saved.eula_version, "2026-05-03");
    EXPECT_TRUE(log.contains(
        "[INFO] eula_manager: EULA 同意を記録しました: product=Varrow app=1.0.5 eula=2026-05-03"));

    // The raw text is read instead of going through load_consent, which also accepts other
    // layouts, such as the one-line records further down.
    QFile f(consent_file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Keys stand in alphabetical order with a two-space indent. The fraction is optional because
    // the time comes from the clock, and a save on a whole second writes none.
    const QRegularExpression form(
        QStringLiteral("^\\{\n  \"accepted\": true,\n  \"accepted_at\": "
                       "\"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00)\",\n"
                       "  \"app_version\": \"1\\.0\\.5\",\n  \"eula_version\": \"2026-05-03\",\n  "
                       "\"product\": \"Varrow\"\n\\}$"));
    const auto m = form.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    // The returned record must carry the very time that went into the file, not a second reading
    // of the clock.
    EXPECT_EQ(m.captured(1), *saved.accepted_at);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(QFileInfo(consent_file()).path()).entryList(QDir::Files),
              QStringList{"eula_consent.json"});

    const ConsentInfo loaded = load_consent();
    EXPECT_TRUE(loaded.accepted);
    EXPECT_EQ(loaded.product, "Varrow");
    EXPECT_EQ(loaded.app_version, "1.0.5");
    EXPECT_EQ(loaded.accepted_at, saved.accepted_at);
    // Both constants must agree, or the version in the record would differ from the one in the
    // strings.
    EXPECT_EQ(APP_VERSION, S::APP_VERSION);
}

TEST_F(EulaRecord, LocationIsAppDataOnWindowsElseTheHomeConfigFolder) {
    QTemporaryDir elsewhere;
    const QString home_config = QDir(QDir::homePath()).filePath(".config/Varrow/eula_consent.json");
    {
        // Without APPDATA the record lies under the home folder's .config.
        vt::ScopedEnv no_appdata("APPDATA", "");
        // XDG_CONFIG_HOME points to another folder to show that the path does not follow it.
        vt::ScopedEnv xdg("XDG_CONFIG_HOME", elsewhere.path());
        EXPECT_EQ(get_consent_path(), home_config);
    }
    // Set again because the first override ended with its block, as did the empty APPDATA.
    vt::ScopedEnv xdg("XDG_CONFIG_HOME", elsewhere.path());
    // APPDATA means nothing on another system.
    EXPECT_EQ(get_consent_path(), vt::on_windows()
                                      ? QDir(appdata.path()).filePath("Varrow/eula_consent.json")
                                      : home_config);
    // The fixture's own idea of the path must match too, since the other tests open the file
    // through it.
    EXPECT_EQ(get_consent_path(), consent_file());
}

// The argument counts microseconds since 1970 in UTC, so the base is whole seconds times 1000000.
TEST(EulaTimestamp, MicrosecondsOnlyWhenNotZero) {
    // 2026-05-03 01:02:03 UTC
    const qint64 base = 1777770123LL * 1000000;
    EXPECT_EQ(consent_timestamp(base), "2026-05-03T01:02:03+00:00");
    // The fraction is padded to six digits: 42 microseconds become .000042.
    EXPECT_EQ(consent_timestamp(base + 42), "2026-05-03T01:02:03.000042+00:00");
    // The last microsecond stays within its second; nothing is rounded up to 01:02:04.
    EXPECT_EQ(consent_timestamp(base + 999999), "2026-05-03T01:02:03.999999+00:00");
}

TEST_F(EulaRecord, WhichRecordsCount) {
    struct Case {
        const char* json;
        bool accepted;
    };
    // A record counts when accepted is truthy ("yes" does, while 0, an empty string, null or a
    // missing key do not), accepted_at is a non-empty string, and eula_version is the current
    // version as a string. The time is not parsed, so "x" passes. Neither an older app_version nor
    // a missing product matters.
    const Case cases[] = {
        {R"({"accepted": true, "accepted_at": "2026-05-04T00:00:00+00:00", "eula_version": "2026-05-03", "app_version": "0.9.0", "product": "Varrow"})",
         true},
        {R"({"accepted": "yes", "accepted_at": "x", "eula_version": "2026-05-03"})", true},
        {R"({"accepted": true, "accepted_at": "", "eula_version": "2026-05-03"})", false},
        {R"({"accepted": true, "eula_version": "2026-05-03"})", false},
        {R"({"accepted": true, "accepted_at": 5, "eula_version": "2026-05-03"})", false},
        {R"({"accepted": true, "accepted_at": "x", "eula_version": "2025-01-01"})", false},
        {R"({"accepted": true, "accepted_at": "x", "eula_version": 20260503})", false},
        {R"({"accepted": false, "accepted_at": "x", "eula_version": "2026-05-03"})", false},
        {R"({"accepted": 0, "accepted_at": "x", "eula_version": "2026-05-03"})", false},
        {R"({"accepted": "", "accepted_at": "x", "eula_version": "2026-05-03"})", false},
        {R"({"accepted": null, "accepted_at": "x", "eula_version": "2026-05-03"})", false},
        {R"({"accepted_at": "x", "eula_version": "2026-05-03"})", false},
        {R"([true])", false},
    };
    for (const Case& c : cases) {
        // The rows share one folder, so is_accepted has to read the file anew each time: the
        // second row is accepted and the third is not.
        write_record(c.json);
        EXPECT_EQ(is_accepted(), c.accepted) << c.json;
    }
}

TEST_F(EulaRecord, FieldsOfARefusedRecordAreKeptAsRead) {
    write_record(
        R"({"accepted": true, "accepted_at": "", "eula_version": "2025-01-01", "product": "Other", "app_version": "1.0.0"})");
    const ConsentInfo info = load_consent();
    // The file says true, yet the loaded flag is false: it holds the verdict on the whole record,
    // not the value as read.
    EXPECT_FALSE(info.accepted);
    EXPECT_EQ(info.product, "Other");
    EXPECT_EQ(info.eula_version, "2025-01-01");
    // The empty time is kept as an empty string, unlike the empty product below, which becomes no
    // value at all.
    EXPECT_EQ(info.accepted_at, "");

    // An accepted record with an empty product leaves the field empty.
    write_record(
        R"({"accepted": true, "accepted_at": "t", "eula_version": "2026-05-03", "product": ""})");
    const ConsentInfo ok = load_consent();
    EXPECT_TRUE(ok.accepted);
    EXPECT_FALSE(ok.product.has_value());
}

TEST_F(EulaRecord, DamagedRecordWarnsAndIsReplacedByTheNextSave) {
    // Not valid JSON, so no field can be read. Loading must log a warning and return a refused
    // record instead of throwing, and the broken file must not block the next save.
    write_record("{not json");
    varrow::util::LogCapture log;
    const ConsentInfo info = load_consent();
    EXPECT_FALSE(info.accepted);
    EXPECT_FALSE(info.eula_version.has_value());
    EXPECT_TRUE(log.contains("[WARNING] eula_manager: eula_consent.json の読み取りに失敗: "));

    save_consent();
    EXPECT_TRUE(is_accepted());
}

TEST_F(EulaRecord, AFolderThatCannotBeMadeIsASaveError) {
    // A plain file where the record's folder must go.
    QFile blocker(consent_folder());
    // A file of the same name keeps the folder from being created, without relying on access
    // rights, which an administrator account could bypass.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        save_consent();
        // Without this a save that returned normally would pass the test, as the checks on the
        // error sit in the catch block.
        ADD_FAILURE() << "save_consent did not fail";
    } catch (const ConsentSaveError& e) {
        EXPECT_TRUE(e.message().contains(consent_folder())) << e.message();
    }
    EXPECT_FALSE(is_accepted());
}

}  // namespace
