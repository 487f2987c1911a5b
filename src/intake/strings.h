/*
 * Holds the Japanese interface texts as constants of one struct that needs no instance, grouped by
 * the screen or dialog they belong to. A fixed text is used as it stands; one with a name in
 * braces goes through S::fmt with a value for that name. The constants are inline, so the source
 * files that include them share one object and need no separate definition. Many texts quote or
 * repeat others as separate literals, so a change of term has to be carried through by hand.
 */
#pragma once
// The interface texts the main screens share, so their wording is decided in one place.
// Placeholders are names in braces ({ext}, {name}, ...) filled in with S::fmt.
#include <QHash>
#include <QString>
#include <utility>
#include <vector>

namespace varrow::intake {

// A placeholder name is an agreement with the calling code: if {ext} were renamed here alone, fmt
// would get no value for the new name and the user would see the braces. C++ does not list a
// struct's static members by itself, so a new text appears in entries() only once that table names
// it.
struct S {
    // Replaces each {name} whose name is given; other braces stay as they are. Substituted
    // values are not scanned again.
    static QString fmt(const QString& text, const QHash<QString, QString>& values);

    // Every entry as (name, text), in table order.
    static const std::vector<std::pair<QString, QString>>& entries();

    // Application identity (main window title, version displays, backup manifest)
    static inline const QString APP_TITLE = QStringLiteral("法務依頼受付 – Varrow");
    // APP_BUILD_STAMP repeats this number without its dots, 1.0.5 as v105, so change both
    // together.
    static inline const QString APP_VERSION = QStringLiteral("1.0.5");
    static inline const QString APP_EDITION = QStringLiteral("");
    static inline const QString APP_BUILD_STAMP = QStringLiteral("20260503-v105");

    // Menus of the main window
    static inline const QString MENU_FILE = QStringLiteral("ファイル");
    // TOP_BTN_NEW has the same words behind a full-width plus sign. The literals are separate, so
    // reword both or the menu and the button will name one action differently.
    static inline const QString MENU_NEW_REQUEST = QStringLiteral("新規依頼");
    static inline const QString MENU_SETTINGS = QStringLiteral("設定");
    static inline const QString MENU_REFRESH = QStringLiteral("一覧を更新");
    static inline const QString MENU_EXIT = QStringLiteral("終了");
    // Same words as DISCLAIMER_TITLE; keep them equal so that the menu item matches the dialog it
    // names.
    static inline const QString MENU_DISCLAIMER = QStringLiteral("免責事項");

    // Request lists (all-cases list and the list embedded in the home screens)
    static inline const QString TOP_TITLE = QStringLiteral("案件一覧");
    static inline const QString TOP_COL_ID = QStringLiteral("受付番号");
    static inline const QString TOP_COL_TITLE = QStringLiteral("件名");
    // The term is written out again in NEW_LABEL_TYPE, in SuggestResult::reason() and in the
    // checklist text file, so a new wording has to be made in those places too.
    static inline const QString TOP_COL_TYPE = QStringLiteral("契約類型");
    static inline const QString TOP_COL_COUNTERPARTY = QStringLiteral("相手方");
    static inline const QString TOP_COL_STATUS = QStringLiteral("ステータス");
    // The date by which an answer is due, not the external deadline that
    // NEW_LABEL_EXTERNAL_DEADLINE asks for; the request keeps the two apart as eta_date and
    // external_deadline.
    static inline const QString TOP_COL_ETA = QStringLiteral("回答期限");
    static inline const QString TOP_COL_REQUESTER = QStringLiteral("依頼者");
    static inline const QString TOP_COL_CREATED = QStringLiteral("受付日");
    static inline const QString TOP_BTN_NEW = QStringLiteral("＋ 新規依頼");
    static inline const QString TOP_BTN_REFRESH = QStringLiteral("更新");
    static inline const QString TOP_LABEL_NEW_BADGE = QStringLiteral("NEW");
    static inline const QString TOP_LABEL_OVERDUE = QStringLiteral("⚠ 期限超過");
    static inline const QString TOP_BADGE_SALES_RETURNED = QStringLiteral("法務差戻し中");
    // This badge and the next two are the short forms of DETAIL_REVISION_EXP_MUST_REVISE,
    // DETAIL_REVISION_EXP_EXPLANATION and DETAIL_REVISION_EXP_EITHER, cut down to fit a list row.
    static inline const QString TOP_BADGE_EXP_MUST_REVISE = QStringLiteral("要修正");
    static inline const QString TOP_BADGE_EXP_EXPLANATION = QStringLiteral("説明可");
    static inline const QString TOP_BADGE_EXP_EITHER = QStringLiteral("どちら可");
    static inline const QString TOP_BADGE_LEGAL_RESUBMITTED = QStringLiteral("再送あり");
    // The two resubmission badges shorten SALES_RESUBMIT_TYPE_REVISED and
    // SALES_RESUBMIT_TYPE_EXPLANATION. The second says "no revision", which is how the texts name
    // a resubmission that only explains.
    static inline const QString TOP_BADGE_RESUB_REVISED = QStringLiteral("修正あり");
    static inline const QString TOP_BADGE_RESUB_EXPLANATION = QStringLiteral("修正なし");

    // New-request form
    static inline const QString NEW_TITLE = QStringLiteral("新規法務依頼");
    static inline const QString NEW_LABEL_TYPE = QStringLiteral("契約類型");
    static inline const QString NEW_LABEL_TITLE = QStringLiteral("件名");
    static inline const QString NEW_LABEL_COUNTERPARTY = QStringLiteral("相手方");
    static inline const QString NEW_LABEL_DEPT = QStringLiteral("依頼者部署");
    // The mark for "optional" is part of the text, so the label has to change along with the form
    // if the field ever becomes required.
    static inline const QString NEW_LABEL_EXTERNAL_DEADLINE = QStringLiteral("外部締切日（任意）");
    static inline const QString NEW_LABEL_NOTE = QStringLiteral("備考");
    static inline const QString NEW_LABEL_CHECKLIST = QStringLiteral("提出物チェックリスト");
    static inline const QString NEW_LABEL_FILES = QStringLiteral("添付ファイル");
    static inline const QString NEW_LABEL_DPA =
        QStringLiteral("個人データ処理委託 (DPA) が付随する");
    // Promises storage reserved for the legal department. SENSITIVE_SUGGEST_MSG repeats this and
    // adds that users outside legal no longer see the case, so both texts depend on how sensitive
    // cases are stored and shown.
    static inline const QString NEW_LABEL_SENSITIVE =
        QStringLiteral("機微案件として登録（法務専用保管）");
    static inline const QString NEW_BTN_ADD_FILE = QStringLiteral("ファイルを追加…");
    static inline const QString NEW_BTN_REMOVE_FILE = QStringLiteral("選択ファイルを削除");
    static inline const QString NEW_BTN_SUBMIT = QStringLiteral("依頼を提出");
    static inline const QString NEW_BTN_CANCEL = QStringLiteral("キャンセル");
    static inline const QString NEW_MSG_REQUIRED = QStringLiteral("必須項目です");
    // Worded as a question, because a request without attachments may still be submitted; the two
    // messages after it report a file that is not accepted.
    static inline const QString NEW_MSG_NO_FILES =
        QStringLiteral("ファイルが添付されていません。このまま提出しますか？");
    static inline const QString NEW_MSG_EXT_BLOCKED =
        QStringLiteral("許可されていないファイル形式です: {ext}");
    // The unit stands in the text, so max_mb is a bare number: with max_mb "50" and name "a.pdf"
    // the message reads "ファイルサイズが上限 (50MB) を超えています: a.pdf".
    static inline const QString NEW_MSG_SIZE_OVER =
        QStringLiteral("ファイルサイズが上限 ({max_mb}MB) を超えています: {name}");
    // Speaks of "the following content", so it makes sense only with the request's details shown
    // below it.
    static inline const QString NEW_MSG_CONFIRM =
        QStringLiteral("以下の内容で法務依頼を提出します。よろしいですか？");

    // Sensitive-case suggestion dialog
    static inline const QString SENSITIVE_SUGGEST_TITLE = QStringLiteral("機微案件の可能性");
    // clang-format off
    static inline const QString SENSITIVE_SUGGEST_MSG = QStringLiteral(
        "入力内容に機微案件の可能性があるキーワードまたは類型が検出されました。\n"
        "\n"
        "機微案件として登録すると、法務専用フォルダに保管され\n"
        "法務ユーザー以外からは案件が見えなくなります。\n"
        "\n"
        "機微案件として登録しますか？");
    // clang-format on

    // Case detail screen
    static inline const QString DETAIL_TITLE = QStringLiteral("案件詳細");
    static inline const QString DETAIL_LABEL_META = QStringLiteral("基本情報");
    static inline const QString DETAIL_LABEL_ITEMS = QStringLiteral("提出物");
    // ORIGINAL here stands for the files submitted by sales. DETAIL_LABEL_ORIGINAL_SOURCE is
    // another heading, for the contract in its source text.
    static inline const QString DETAIL_LABEL_FILES_ORIGINAL = QStringLiteral("▸ 営業提出ファイル");
    static inline const QString DETAIL_LABEL_FILES_REVISION = QStringLiteral("▸ 法務修正版");
    static inline const QString DETAIL_LABEL_FILES_SUPPLEMENT =
        QStringLiteral("▸ 補助資料（会社概要・登記簿・見積書等）");
    static inline const QString DETAIL_LABEL_FILES_NONE = QStringLiteral("（ファイルなし）");
    // Says that nothing has been returned yet, so it suits only the list of legal's revisions;
    // DETAIL_LABEL_FILES_NONE is the neutral text for an empty list.
    static inline const QString DETAIL_LABEL_FILES_REVISION_NONE =
        QStringLiteral("（まだ返却ファイルはありません）");
    static inline const QString DETAIL_LABEL_FILES_LATEST = QStringLiteral("[最新]");
    // The examples in brackets differ from those in DETAIL_LABEL_FILES_SUPPLEMENT and
    // SUPPLEMENT_PICK_TITLE. All three lists end in "and so on", so they illustrate and do not
    // define what may be added.
    static inline const QString DETAIL_BTN_ADD_SUPPLEMENT =
        QStringLiteral("+ 補助資料を追加する（株主名簿・会社概要等）");
    static inline const QString DETAIL_BTN_ADD_LEGAL_WORKING =
        QStringLiteral("+ 法務作業資料を追加する");
    static inline const QString DETAIL_BTN_OPEN_FILE = QStringLiteral("開く");
    static inline const QString DETAIL_LABEL_LEGAL_RETURN = QStringLiteral("修正版を返却する");
    static inline const QString DETAIL_LABEL_RETURN_FILE = QStringLiteral("修正版ファイル:");
    static inline const QString DETAIL_LABEL_RETURN_MEMO = QStringLiteral("返却メモ:");
    static inline const QString DETAIL_LABEL_RETURN_FILE_NONE = QStringLiteral("（未選択）");
    static inline const QString DETAIL_BTN_RETURN_PICK = QStringLiteral("選択…");
    static inline const QString DETAIL_BTN_RETURN_SUBMIT = QStringLiteral("修正版を営業へ返す");
    static inline const QString DETAIL_LABEL_RETURN_NOTES = QStringLiteral("法務からの返却内容");
    static inline const QString DETAIL_LABEL_RETURN_NOTES_NONE =
        QStringLiteral("（返却メモはありません）");
    static inline const QString DETAIL_LABEL_ORIGINAL_SOURCE = QStringLiteral("原文契約書");
    static inline const QString DETAIL_LABEL_ORIGINAL_SOURCE_NONE =
        QStringLiteral("（原文契約書なし）");
    // Asks for a file or a memo, so it fits only when both are missing; either one alone makes a
    // valid return.
    static inline const QString DETAIL_MSG_RETURN_EMPTY =
        QStringLiteral("修正版ファイルまたは返却メモを入力してください。");
    static inline const QString DETAIL_MSG_RETURN_OK = QStringLiteral("修正版を返却しました。");
    // DETAIL_MSG_REVISION_EXP_REQUIRED quotes this label and LEGAL_LABEL_PREV_REVISION_EXP
    // contains it. After a rewording here alone, the error would point to a field that no longer
    // has that name.
    static inline const QString DETAIL_LABEL_REVISION_EXPECTATION =
        QStringLiteral("修正期待タイプ");
    // DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE quotes all three choices word for word, so a
    // change to one of them has to be made in that message as well.
    static inline const QString DETAIL_REVISION_EXP_MUST_REVISE =
        QStringLiteral("契約書修正が必要");
    // The one choice that the conflict message rules out when a revised file is attached: an
    // attached revision means the contract was changed, so an explanation alone no longer fits.
    static inline const QString DETAIL_REVISION_EXP_EXPLANATION =
        QStringLiteral("交渉結果の説明で可");
    static inline const QString DETAIL_REVISION_EXP_EITHER = QStringLiteral("どちらでも可");
    static inline const QString DETAIL_MSG_REVISION_EXP_REQUIRED =
        QStringLiteral("差戻しには「修正期待タイプ」の選択が必須です。");
    // clang-format off
    static inline const QString DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE = QStringLiteral(
        "修正版ファイルを添付している場合は、「交渉結果の説明で可」は選択できません。\n"
        "契約書を変更している＝修正が入っているため、「契約書修正が必要」または「どちらでも可」を選択してください。");
    // clang-format on
    static inline const QString DETAIL_LABEL_HISTORY = QStringLiteral("ステータス履歴");
    static inline const QString DETAIL_LABEL_STATUS_CHANGE = QStringLiteral("ステータス変更");
    static inline const QString DETAIL_BTN_OPEN_FOLDER = QStringLiteral("案件フォルダを開く");
    static inline const QString DETAIL_BTN_CHANGE_STATUS = QStringLiteral("ステータスを変更");
    static inline const QString DETAIL_BTN_BACK = QStringLiteral("← ホームに戻る");
    static inline const QString DETAIL_LABEL_DECISION = QStringLiteral("決裁");
    // Marked as required in the text itself; DETAIL_ERR_DECISION_REASON_EMPTY is the matching
    // message for a reason left blank.
    static inline const QString DETAIL_LABEL_DECISION_REASON = QStringLiteral("理由（必須）");
    static inline const QString DETAIL_LABEL_DECISION_CONDITION = QStringLiteral("条件内容");
    static inline const QString DETAIL_RADIO_APPROVE = QStringLiteral("承認");
    // The requester reads this outcome and the next one again as SALES_LABEL_RETURN_KIND_REJECT
    // and SALES_LABEL_RETURN_KIND_CONDITIONAL. Approval has no such counterpart, as it sends
    // nothing back.
    static inline const QString DETAIL_RADIO_REJECT = QStringLiteral("非承認");
    static inline const QString DETAIL_RADIO_CONDITIONAL = QStringLiteral("条件付承認");
    static inline const QString DETAIL_BTN_DECIDE = QStringLiteral("決裁する");
    static inline const QString DETAIL_ERR_DECISION_REASON_EMPTY =
        QStringLiteral("理由を入力してください。");
    // STATUS_CHANGE_RECEIVED_TO_COMPLETED sends the user to the comment field by this word, to
    // give the reason for completing a case without review. Keep the word the same in both.
    static inline const QString DETAIL_LABEL_COMMENT = QStringLiteral("コメント（任意）");

    // Case detail screen, file picker
    static inline const QString SUPPLEMENT_PICK_TITLE =
        QStringLiteral("補助資料を選択（株主名簿・会社概要・登記情報等）");

    // Status change confirmations
    static inline const QString STATUS_CHANGE_CONFIRM =
        QStringLiteral("ステータスを「{new_status}」に変更します。よろしいですか？");
    // clang-format off
    static inline const QString STATUS_CHANGE_RECEIVED_TO_COMPLETED = QStringLiteral(
        "受付状態から直接「完了」に変更しようとしています。\n"
        "レビューを経ずに完了とする理由をコメント欄に記載してください。\n"
        "\n"
        "本当に完了にしますか？");
    // clang-format on
    static inline const QString STATUS_CHANGE_NOT_ALLOWED =
        QStringLiteral("「{old}」から「{new}」への遷移は許可されていません。");

    // Integrity warning dialog
    static inline const QString INTEGRITY_WARN_TITLE = QStringLiteral("⚠ ファイル変更を検知");
    // clang-format off
    static inline const QString INTEGRITY_WARN_MSG = QStringLiteral(
        "00_Request フォルダ内のファイルに変更が検出されました。\n"
        "\n"
        "{details}\n"
        "\n"
        "この情報は監査ログに記録されます。");
    // clang-format on

    // Saving overlay
    static inline const QString SAVING_TITLE = QStringLiteral("処理中…");
    static inline const QString SAVING_MSG =
        QStringLiteral("保存しています。しばらくお待ちください。");

    // Error boxes
    static inline const QString ERR_TITLE = QStringLiteral("エラー");
    // Fits the case in which write_final_snapshot throws FinalSnapshotExistsError. The exception's
    // own text gives the file's path, while this one tells the user that the case is already
    // completed and cannot be completed again.
    static inline const QString ERR_FINAL_SNAPSHOT_EXISTS =
        QStringLiteral("この案件は既に完了処理済みです。再度の完了処理はできません。");
    // The detail starts on its own line, so it may itself run over several lines.
    static inline const QString ERR_CONFIG = QStringLiteral("設定エラー:\n{detail}");

    // Case detail screen, requester view
    static inline const QString SALES_LABEL_NEXT_ACTION = QStringLiteral("次にすること");
    static inline const QString SALES_LABEL_ACTIVE_FILE = QStringLiteral("今使うべきファイル");
    static inline const QString SALES_LABEL_NO_FILE = QStringLiteral("（ファイルなし）");
    // In the messages for the next step, this one and SALES_MSG_NEXT_WAITING_YOU ask the requester
    // to act. Those for awaiting, counterparty sent and received tell them to wait for legal, and
    // the last one reports a completed case.
    static inline const QString SALES_MSG_NEXT_REVISION =
        QStringLiteral("修正版を相手方へ送付してください。");
    static inline const QString SALES_MSG_NEXT_AWAITING =
        QStringLiteral("法務の返却をお待ちください。");
    // WAITING_YOU means that the case waits for the requester, the reverse of
    // SALES_MSG_NEXT_AWAITING, where the requester waits for legal. Swapping the two would leave
    // both sides waiting.
    static inline const QString SALES_MSG_NEXT_WAITING_YOU =
        QStringLiteral("差戻し理由を確認し、必要な修正・再交渉のうえ再提出してください。");
    static inline const QString SALES_MSG_NEXT_COUNTERPARTY_SENT =
        QStringLiteral("法務の再確認をお待ちください。");
    static inline const QString SALES_MSG_NEXT_RECEIVED =
        QStringLiteral("法務の受付をお待ちください。");
    static inline const QString SALES_MSG_NEXT_COMPLETED = QStringLiteral("完了済みです。");
    static inline const QString SALES_ACTION_DIALOG_TITLE = QStringLiteral("法務からの対応内容");
    static inline const QString SALES_ACTION_NO_NOTES =
        QStringLiteral("（法務からのメモはありません）");
    static inline const QString SALES_BTN_OPEN_RETURN_FOLDER =
        QStringLiteral("修正版フォルダを開く");
    static inline const QString SALES_LABEL_RETURN_DISPLAY = QStringLiteral("差戻し・確認事項");
    static inline const QString SALES_LABEL_RETURN_NONE =
        QStringLiteral("（差戻しコメントはありません）");
    static inline const QString SALES_LABEL_RETURN_FILE = QStringLiteral("返却ファイル:");
    // This and the next two labels name who sent the case back and are possible values for the row
    // SALES_LABEL_RETURN_INFO_SOURCE.
    static inline const QString SALES_LABEL_RETURN_SOURCE_APPROVER = QStringLiteral("決裁者");
    static inline const QString SALES_LABEL_RETURN_SOURCE_LEGAL_MANAGER =
        QStringLiteral("法務責任者");
    static inline const QString SALES_LABEL_RETURN_SOURCE_LEGAL = QStringLiteral("法務担当");
    // The three kinds are values for the row SALES_LABEL_RETURN_INFO_KIND. The first two come from
    // a decision, the third from a return by legal.
    static inline const QString SALES_LABEL_RETURN_KIND_REJECT = QStringLiteral("非承認");
    static inline const QString SALES_LABEL_RETURN_KIND_CONDITIONAL = QStringLiteral("条件付承認");
    static inline const QString SALES_LABEL_RETURN_KIND_LEGAL = QStringLiteral("法務差戻し");
    static inline const QString SALES_LABEL_RETURN_INFO_SOURCE = QStringLiteral("差戻し元");
    static inline const QString SALES_LABEL_RETURN_INFO_KIND = QStringLiteral("区分");
    static inline const QString SALES_LABEL_RETURN_INFO_REASON = QStringLiteral("理由");
    static inline const QString SALES_LABEL_RETURN_INFO_CONDITION = QStringLiteral("条件");
    static inline const QString SALES_LABEL_LEGAL_COMMENT = QStringLiteral("法務コメント");
    static inline const QString SALES_LABEL_RESUBMIT = QStringLiteral("契約書の再提出");
    // The kind tells whose draft is handed in: the requester's own version after revision, or a
    // new one from the counterparty. Whether the contract changed at all is the separate question
    // of SALES_LABEL_RESUBMIT_TYPE.
    static inline const QString SALES_RESUBMIT_KIND_ORIGINAL = QStringLiteral("修正後の自社提出版");
    static inline const QString SALES_RESUBMIT_KIND_COUNTERPARTY = QStringLiteral("相手方再提示版");
    static inline const QString SALES_RESUBMIT_LABEL_FILE_NONE = QStringLiteral("（未選択）");
    static inline const QString SALES_RESUBMIT_LABEL_URGENT = QStringLiteral("急ぎ対応（任意）");
    static inline const QString SALES_BTN_RESUBMIT = QStringLiteral("再提出する");
    static inline const QString SALES_MSG_RESUBMIT_OK =
        QStringLiteral("再提出しました。法務に通知されます。");
    static inline const QString SALES_LABEL_RESUBMIT_TYPE = QStringLiteral("再送タイプ");
    // The type decides what must come with a resubmission. With a revision, the new contract file
    // is required and the comment optional; without one, the comment is required and no file is
    // needed. Either way legal receives something to look at.
    static inline const QString SALES_RESUBMIT_TYPE_REVISED =
        QStringLiteral("修正あり（新契約書あり）");
    static inline const QString SALES_RESUBMIT_TYPE_EXPLANATION =
        QStringLiteral("修正なし（説明のみ）");
    static inline const QString SALES_LABEL_SALES_COMMENT = QStringLiteral("営業コメント");
    // This hint and the next one belong to the same comment field and depend on the chosen type,
    // so they have to change whenever the type does.
    static inline const QString SALES_LABEL_SALES_COMMENT_HINT_REVISED =
        QStringLiteral("（任意・推奨）");
    static inline const QString SALES_LABEL_SALES_COMMENT_HINT_EXPLANATION =
        QStringLiteral("（必須）");
    static inline const QString SALES_RESUBMIT_FILE_DISABLED_HINT =
        QStringLiteral("修正なしのため、ファイル添付は不要です。");
    // This message and the next one are the refusals for the two types, naming the missing comment
    // and the missing file. They repeat the opening words of the type labels, so a renamed type
    // affects them too.
    static inline const QString SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT =
        QStringLiteral("修正なし再送では営業コメントが必須です。");
    static inline const QString SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE =
        QStringLiteral("修正あり再送では新契約書の添付が必須です。");

    // Case detail screen, legal view of resubmissions
    static inline const QString LEGAL_LABEL_LATEST_RESUBMIT = QStringLiteral("最新再送");
    // Same words as SALES_LABEL_RESUBMIT_TYPE, as the comment label below matches
    // SALES_LABEL_SALES_COMMENT. Keep the pairs equal so that sales and legal use the same names
    // for the same data.
    static inline const QString LEGAL_LABEL_RESUBMIT_TYPE = QStringLiteral("再送タイプ");
    static inline const QString LEGAL_LABEL_SALES_COMMENT = QStringLiteral("営業コメント");
    // This and the next label refer to the previous return, so that a resubmission can be read
    // against what legal had asked for.
    static inline const QString LEGAL_LABEL_PREV_RETURN_REASON = QStringLiteral("前回差戻し理由");
    static inline const QString LEGAL_LABEL_PREV_REVISION_EXP =
        QStringLiteral("前回修正期待タイプ");

    // Buttons
    static inline const QString BTN_CLOSE = QStringLiteral("閉じる");

    // Placeholders
    static inline const QString LABEL_NONE = QStringLiteral("—");

    // Disclaimer dialog
    static inline const QString DISCLAIMER_TITLE = QStringLiteral("免責事項");
    // Neighbouring literals are joined without a break or space, so this is one running sentence;
    // a line break has to be written as \n.
    static inline const QString DISCLAIMER_NOTICE = QStringLiteral(
        "本ソフトウェアが表示する内容は一般的な参考情報であり、"
        "個別具体的な案件に対する法的助言（リーガルアドバイス）ではありません。");
    // The section numbers are typed into the text, so adding or removing a section means
    // renumbering those after it. Only \n starts a new line; the breaks in the source merely keep
    // the lines short.
    static inline const QString DISCLAIMER_TEXT = QStringLiteral(
        "【ご利用にあたって】\n"
        "本ソフトウェアは Varrow です。"
        "仕様・機能・不具合の修正内容は、予告なく変更される場合があります。"
        "業務上の重要な判断は、必ず社内の正式な手続きに従って行ってください。\n"
        "\n"
        "1. 利用者の責任\n"
        "本ソフトウェアが生成・表示する内容に基づく判断、契約の締結および交渉は、"
        "利用者ご自身の責任において行ってください。\n"
        "\n"
        "2. 正確性・完全性の不保証\n"
        "結果は入力内容、契約書、設定、ルールおよびモデルによって異なります。"
        "その正確性、完全性、最新性および特定目的への適合性について、いかなる保証もいたしません。\n"
        "\n"
        "3. 損害の免責\n"
        "本ソフトウェアの利用または利用できなかったことにより生じた直接的・間接的な損害について、"
        "一切の責任を負いません。\n"
        "\n"
        "4. 秘密情報・個人情報の取扱い\n"
        "入力するデータは、社内規程、契約および個人情報保護法その他の法令に従って"
        "取り扱ってください。"
        "データの共有・二次利用は、利用者の所属組織の定めに従ってください。\n"
        "\n"
        "5. 専門家への相談\n"
        "重要な案件、紛争性のある案件またはリスクの高い案件については、"
        "弁護士その他の専門家にご相談ください。");
    static inline const QString DISCLAIMER_BTN_OPEN_SITE = QStringLiteral("公式サイトを開く");
};

}  // namespace varrow::intake
