#pragma once
// The setup wizard's rules without widgets: the default values, the department list, the
// tests of each step in their order with their messages, the writability probe, applying the
// storage settings when they changed, and the finishing transaction.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "intake/config.h"

namespace varrow::ui {

namespace setup_texts {
inline const QString PRODUCT = QStringLiteral("Varrow");
inline const QString HEADING = QStringLiteral("初回セットアップ");
inline const QString LEAD =
    QStringLiteral("保存先・会社名・部署・管理者アカウントを順に設定します。");
inline const QString BTN_CANCEL = QStringLiteral("キャンセル");
inline const QString BTN_BACK = QStringLiteral("← 戻る");
inline const QString BTN_NEXT = QStringLiteral("次へ →");
inline const QString BTN_FINISH = QStringLiteral("セットアップを完了する");
inline const QString BTN_BROWSE = QStringLiteral("参照…");
inline const QString BTN_ADD_DEPT = QStringLiteral("＋ 部署追加");

inline const QString STEP1_TITLE = QStringLiteral("保存先");
inline const QString STEP1_DESC = QStringLiteral(
    "案件ファイルとデータベースの保存先を指定します。変更すると新しい場所にデータベースが作成されま"
    "す。");
inline const QString FIELD_GENERAL = QStringLiteral("一般案件の保存フォルダ");
inline const QString FIELD_LEGAL = QStringLiteral("機密案件の保存フォルダ");
inline const QString FIELD_DB = QStringLiteral("データベースの場所（任意）");
inline const QString DB_NOTE =
    QStringLiteral("※ 空欄の場合、一般案件フォルダ直下に tamblin.db が作成されます。");
inline const QString STEP2_TITLE = QStringLiteral("会社情報");
inline const QString STEP2_DESC =
    QStringLiteral("ログイン画面などに表示される会社名を入力します。");
inline const QString FIELD_COMPANY = QStringLiteral("会社名");
inline const QString STEP3_TITLE = QStringLiteral("初期部署");
inline const QString STEP3_DESC =
    QStringLiteral("運用する部署にチェックを入れてください。後からでも追加・変更できます。");
inline const QString STEP4_TITLE = QStringLiteral("管理者アカウント");
inline const QString STEP4_DESC =
    QStringLiteral("システム管理者権限を持つ最初のユーザーを作成します。");
inline const QString FIELD_DISPLAY_NAME = QStringLiteral("表示名");
inline const QString FIELD_LOGIN_ID = QStringLiteral("ログインID");
inline const QString FIELD_PASSWORD = QStringLiteral("パスワード");
inline const QString FIELD_CONFIRM = QStringLiteral("パスワード（確認）");
inline const QString PASSWORD_NOTE =
    QStringLiteral("※ パスワードは 8 文字以上で設定してください。");
inline const QString FINISH_NOTE =
    QStringLiteral("入力後、画面下の「セットアップを完了する」ボタンで初回設定を確定します。");

inline const QString PICK_FOLDER = QStringLiteral("フォルダを選択");
inline const QString PICK_DB_FOLDER = QStringLiteral("データベースを保存するフォルダを選択");
inline const QString CANCEL_TITLE = QStringLiteral("セットアップ中止");
inline const QString CANCEL_TEXT =
    QStringLiteral("セットアップを中止しますか？\n次回起動時に同じ画面が表示されます。");
inline const QString EMPTY_COMPANY_TITLE = QStringLiteral("会社名が空です");
inline const QString EMPTY_COMPANY_TEXT =
    QStringLiteral("会社名が空です。後から設定画面で変更できます。続行しますか？");
inline const QString COMPANY_SAVE_FAILED_TITLE = QStringLiteral("会社名の保存に失敗");
inline const QString DONE_TITLE = QStringLiteral("完了");
inline const QString DONE_TEXT =
    QStringLiteral("セットアップが完了しました。\nログイン画面に進みます。");
}  // namespace setup_texts

inline const QString DEFAULT_DB_FILE_NAME = QStringLiteral("tamblin.db");
inline const QString WRITE_PROBE_NAME = QStringLiteral(".varrow_write_probe");

struct SetupDepartment {
    QString code;
    QString name;
    bool ticked = true;
};

// The defaults listed first, each ticked at start.
const std::vector<SetupDepartment>& default_departments();

struct StorageValues {
    QString general;
    QString legal;
    QString db;
    // Compared as trimmed text.
    StorageValues trimmed() const;
    bool operator==(const StorageValues& o) const {
        return general == o.general && legal == o.legal && db == o.db;
    }
};

struct AdminValues {
    QString display_name;
    QString login_id;
    QString password;
    QString confirmation;
};

// What a finished setup reports to the screen.
struct FinishResult {
    bool done = false;
    QString message;  // the band text when not done
    bool company_saved = false;
    QString company_error;  // the save error when the company name could not be stored
};

class SetupWizardModel {
  public:
    static constexpr int TOTAL_STEPS = 4;

    // Fills the storage fields and the last applied values from the configuration.
    explicit SetupWizardModel(const intake::AppConfig& cfg);

    const StorageValues& initial_storage() const { return initial_; }
    const StorageValues& last_applied() const { return last_applied_; }

    int step() const { return step_; }
    void set_step(int step);
    // "Step n / 4"
    QString step_indicator() const;
    QString primary_button_text() const;
    bool back_enabled() const { return step_ > 1; }

    std::vector<SetupDepartment>& departments() { return departments_; }
    const std::vector<SetupDepartment>& departments() const { return departments_; }
    void add_department(const QString& code, const QString& name, bool ticked = true);

    // Step tests: an empty text when the step passes, else the first failing test's message.
    // The storage test creates the folders it probes; they stay.
    static QString validate_storage(const StorageValues& typed, int path_max_length);
    // The same, remembering the folders that failed the writability probe...
    QString check_storage(const StorageValues& typed, int path_max_length);
    // ...so that the tests can run again without touching the disk: a folder counts as not
    // writable while it is one that failed the last probe.
    QString recheck_storage(const StorageValues& typed, int path_max_length) const;
    // The company test either passes, refuses (message) or must ask about an empty name.
    struct CompanyCheck {
        QString message;
        bool ask_empty = false;
    };
    static CompanyCheck validate_company(const QString& company);
    QString validate_departments() const;
    static QString validate_admin(const AdminValues& admin);

    // Leaving step 1: writes the storage values into the configuration file, reloads it, hands
    // it to replace_config and initialises the database at the new place. Nothing is done when
    // the values equal the last applied ones. Returns the message of a failure, else empty.
    QString apply_storage(intake::AppConfig& live_cfg, const StorageValues& typed,
                          const std::function<void(const intake::AppConfig&)>& replace_config);

    // The finish: departments, administrator, role grant and audit event in one transaction,
    // then the company name into the configuration.
    FinishResult finalize(intake::AppConfig& live_cfg, const AdminValues& admin,
                          const QString& company) const;

    // Creates the folder with its parents and writes and removes the probe file.
    static bool check_writable(const QString& path);
    // The default folder under the home folder: Documents/Varrow/<leaf>.
    static QString home_default(const QString& leaf);
    // Whether two folder texts name the same folder (made absolute against the working folder,
    // links resolved).
    static bool same_folder(const QString& a, const QString& b);
    // The database field for a folder chosen with the picker.
    static QString db_path_in(const QString& folder);

  private:
    static QString storage_refusal(const StorageValues& typed, int path_max,
                                   const std::function<bool(const QString&)>& writable);
    QStringList unwritable_;
    StorageValues initial_;
    StorageValues last_applied_;
    int step_ = 1;
    std::vector<SetupDepartment> departments_;
};

// Characters, not UTF-16 units.
int char_count(const QString& text);

}  // namespace varrow::ui
