/*
 * Keeps one approval-flow template in memory while it is edited, and turns it into the texts,
 * choices and results that a view can show. A load fills `_bundle` and `_usage` and clears the
 * selection. Step edits then change `_bundle` in place, set `_dirty` and write `save_msg`, and
 * storage is written when the template is saved, duplicated, made default or deleted. After such a
 * write the list is read again and a template is loaded afresh, so the screen follows what is
 * stored. Steps are addressed in two ways: an index is a place in the `steps` vector, a position
 * is the rank by `step_order`.
 */
#include "ui/admin/workflow_builder_model.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>

#include "access/auth_models.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "ui/admin/admin_guard.h"
#include "ui/shell/theme.h"
#include "util/errors.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

Q_LOGGING_CATEGORY(lcBuilder, "ui.workflow_builder")

namespace varrow::ui {

using workflow::AssigneeType;
using workflow::StepType;
using workflow::WorkflowStepReturnRule;

// The defaults are set first and each branch overrides what differs, so an unknown type still gets
// a usable look: the neutral accent, the raw type string as its title, no badge and no guidance
// body. The custom type keeps the neutral accent in the same way, as its branch sets just the two
// guidance texts.
StepTypeLook step_type_look(const QString& type) {
    StepTypeLook l;
    l.label = StepType::label(type);
    l.palette_description = StepType::description(type);
    l.accent = theme::CLR_STATUS_NEUTRAL;
    l.guidance_title = type;
    if (type == StepType::DRAFT) {
        l.guidance_title = QStringLiteral("起案ステップ");
        l.accent = QStringLiteral("#2f4d7a");
        l.guidance_body = QStringLiteral(
            "案件を立ち上げるステップです。通常は起案者（営業担当など）を割り当てます。");
    } else if (type == StepType::REVIEW) {
        l.guidance_title = QStringLiteral("レビューステップ");
        l.accent = QStringLiteral("#4a6f54");
        l.guidance_body = QStringLiteral(
            "内容を精査するステップです。承認可否の判断は行いません。法務担当などを割り当てます。");
    } else if (type == StepType::APPROVAL) {
        l.guidance_title = QStringLiteral("途中承認ステップ");
        l.accent = QStringLiteral("#9a7f3e");
        l.badge = QStringLiteral(" 途中承認 ");
        l.badge_bg = QStringLiteral("#ece2c8");
        l.guidance_body = QStringLiteral(
            "承認可否を判断するステップです。法務責任者など、その段階で承認権限を持つ担当を割り当て"
            "てください。複数段の途中承認が必要な場合は、このステップを複数配置できます。");
    } else if (type == StepType::FINAL_APPROVAL) {
        l.guidance_title = QStringLiteral("最終決裁ステップ");
        l.accent = QStringLiteral("#b68f5c");
        l.badge = QStringLiteral(" 最終決裁 ");
        l.badge_bg = QStringLiteral("#f1e4cb");
        l.badge_framed = true;
        l.guidance_body = QStringLiteral(
            "案件の最終決裁を行うステップです。決裁権者（決裁者ロール、または特定ユーザー）を割り当"
            "ててください。テンプレート内で 1 つだけ配置できます。");
    } else if (type == StepType::AUDIT) {
        l.guidance_title = QStringLiteral("監査ステップ");
        l.accent = QStringLiteral("#5d4c73");
        l.guidance_body = QStringLiteral("監査記録を残すステップです。監査担当を割り当てます。");
    } else if (type == StepType::CUSTOM) {
        l.guidance_title = QStringLiteral("任意ステップ");
        l.guidance_body = QStringLiteral(
            "用途を自由に決められるステップです。担当者種別と値を運用に合わせて設定してください。");
    }
    return l;
}

// The first text is for a kind whose list of choices is empty, the second tells where the choices
// come from. A kind decided at run time, or an unknown one, has no list and gets an empty look.
AssigneeKindLook assignee_kind_look(const QString& kind) {
    if (kind == AssigneeType::ROLE)
        return {QStringLiteral("登録済みロールがありません。"),
                QStringLiteral("ロール定義から選択してください。")};
    if (kind == AssigneeType::USER)
        return {QStringLiteral(
                    "ユーザー管理に有効なユーザーがいません。先にユーザーを登録してください。"),
                QStringLiteral("ユーザー管理に登録済みのユーザーから選択してください。")};
    if (kind == AssigneeType::DEPARTMENT)
        return {QStringLiteral("部署管理に有効な部署がありません。先に部署を登録してください。"),
                QStringLiteral("部署管理に登録済みの部署から選択してください。")};
    return {};
}

// Puts a stored value that is no longer offered at the front as an extra entry, so that opening
// the form does not silently replace it. With three choices and the unlisted value "x", the result
// has four entries, `marker` is true and `current` is 0. If the value equals the second choice, no
// entry is added and `current` is 1. An empty value adds nothing and leaves `current` at its
// default.
ValueList value_list(const std::vector<Choice>& choices, const QString& value) {
    ValueList out;
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&](const Choice& c) { return c.first == value; });
    if (!value.isEmpty() && !listed) {
        out.entries.emplace_back(value,
                                 QStringLiteral("(存在しない: ") + value + QStringLiteral(")"));
        out.marker = true;
    }
    out.entries.insert(out.entries.end(), choices.begin(), choices.end());
    if (!value.isEmpty())
        for (size_t i = 0; i < out.entries.size(); ++i)
            if (out.entries[i].first == value) {
                out.current = static_cast<int>(i);
                break;
            }
    return out;
}

BuilderModel::BuilderModel(const intake::AppConfig& config) : cfg(config) {}

// ---- selection

void BuilderModel::_set_selected_step(const WorkflowStep* s) {
    // Both the id and the key are remembered because a step that was added and not yet saved has
    // id 0, which several steps may share. A null step clears the selection.
    _selected_step_id = s ? s->id : 0;
    _selected_step_key = s ? s->step_key : QString();
}

WorkflowStep* BuilderModel::_get_selected_step() {
    const int i = selected_index();
    return i < 0 ? nullptr : &_bundle->steps[static_cast<size_t>(i)];
}

// Looks for the saved id first and falls back to the key, so a selected step is found again after
// the vector has been changed or reordered. The index is worked out on each call and is not
// stored, because an erase would make a stored one point to another step. Returns -1 when nothing
// is selected or the step is gone.
int BuilderModel::selected_index() {
    if (!_bundle) return -1;
    auto& steps = _bundle->steps;
    if (_selected_step_id > 0) {
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].id == _selected_step_id) return static_cast<int>(i);
    }
    if (_selected_step_key.isEmpty()) return -1;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].step_key == _selected_step_key) return static_cast<int>(i);
    return -1;
}

void BuilderModel::select_index(int index) { _set_selected_step(step(index)); }

// ---- steps

std::vector<int> BuilderModel::ordered_indexes() const {
    std::vector<int> out;
    if (!_bundle) return out;
    for (size_t i = 0; i < _bundle->steps.size(); ++i) out.push_back(static_cast<int>(i));
    // Sorts indexes and leaves the vector itself untouched, so indexes held elsewhere stay valid.
    // Steps with orders 3, 1, 2 give the indexes 1, 2, 0. The stable sort keeps steps with equal
    // orders in vector order, which makes the drawing order predictable.
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
        return _bundle->steps[static_cast<size_t>(a)].step_order <
               _bundle->steps[static_cast<size_t>(b)].step_order;
    });
    return out;
}

// The pointer refers into the `steps` vector, so it must not be kept across a call that adds or
// deletes a step. Null means that no template is loaded or the index is out of range, and
// `select_index` relies on this to clear the selection.
WorkflowStep* BuilderModel::step(int index) {
    if (!_bundle || index < 0 || index >= static_cast<int>(_bundle->steps.size())) return nullptr;
    return &_bundle->steps[static_cast<size_t>(index)];
}

WorkflowStep* BuilderModel::step_at(int position) {
    const std::vector<int> order = ordered_indexes();
    if (position < 0 || position >= static_cast<int>(order.size())) return nullptr;
    return step(order[static_cast<size_t>(position)]);
}

// The reverse of the lookup in `step_at`: gives the rank at which a vector index is drawn, or -1
// for an index that is not in the list.
int BuilderModel::position_of(int index) const {
    const std::vector<int> order = ordered_indexes();
    const auto it = std::find(order.begin(), order.end(), index);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Needs a loaded bundle, as it reads `_bundle` without a check. The callers here test for one
// first.
bool BuilderModel::key_taken(const QString& key) const {
    return std::any_of(_bundle->steps.begin(), _bundle->steps.end(),
                       [&](const WorkflowStep& s) { return s.step_key == key; });
}

bool BuilderModel::_add_step_from_palette(const QString& type) {
    if (!_bundle) return false;
    // The new step goes after the highest order in use, not after the number of steps, so gaps do
    // no harm: orders 1, 2, 5 give 6. An empty template starts at 1.
    int top = 0;
    for (const WorkflowStep& s : _bundle->steps) top = std::max(top, s.step_order);
    QString key = type;
    // The first step of a type takes the type string itself as its key, and later ones take the
    // first free suffix: x, x_2, x_3. Keys have to differ because selection and return rules
    // identify unsaved steps by key.
    for (int n = 2; key_taken(key); ++n) key = QStringLiteral("%1_%2").arg(type).arg(n);

    WorkflowStep s;
    s.id = 0;
    s.template_id = _bundle->template_.id;
    s.step_order = top + 1;
    s.step_key = key;
    s.step_name = StepType::label(type);
    s.step_type = type;
    s.assignee_type = AssigneeType::ROLE;
    s.assignee_value = access::RoleCode::LEGAL;
    s.required_flag = true;
    s.returnable_flag = true;
    s.comment_required_flag = false;
    s.attachment_required_flag = false;
    s.is_final_step = type == StepType::FINAL_APPROVAL;
    s.is_system_step = false;
    _bundle->steps.push_back(s);
    _mark_dirty();
    // Selecting has to follow the push, since it reads the step from the vector. The new step has
    // id 0, so from here on it is found through its key.
    select_index(static_cast<int>(_bundle->steps.size()) - 1);
    return true;
}

namespace {

// Together with `set_field` this maps the enum to the struct members, so the comparison and the
// write in `_update_step_field` can share one path. A new `StepField` needs a case in both, and
// also in `is_flag` if it is a boolean; without a case here it reads as an empty variant.
QVariant field_value(const WorkflowStep& s, StepField f) {
    switch (f) {
        case StepField::Name:
            return s.step_name;
        case StepField::Key:
            return s.step_key;
        case StepField::Type:
            return s.step_type;
        case StepField::AssigneeType:
            return s.assignee_type;
        case StepField::AssigneeValue:
            return s.assignee_value;
        case StepField::Required:
            return s.required_flag;
        case StepField::Returnable:
            return s.returnable_flag;
        case StepField::CommentRequired:
            return s.comment_required_flag;
        case StepField::AttachmentRequired:
            return s.attachment_required_flag;
        case StepField::Description:
            return s.description;
        case StepField::IsFinal:
            return s.is_final_step;
    }
    return {};
}

// A plain write with no side effects. Setting the dirty mark, following a renamed key and
// adjusting the final step are left to `_update_step_field`, so edits should go through that
// method.
void set_field(WorkflowStep& s, StepField f, const QVariant& v) {
    switch (f) {
        case StepField::Name:
            s.step_name = v.toString();
            break;
        case StepField::Key:
            s.step_key = v.toString();
            break;
        case StepField::Type:
            s.step_type = v.toString();
            break;
        case StepField::AssigneeType:
            s.assignee_type = v.toString();
            break;
        case StepField::AssigneeValue:
            s.assignee_value = v.toString();
            break;
        case StepField::Required:
            s.required_flag = v.toBool();
            break;
        case StepField::Returnable:
            s.returnable_flag = v.toBool();
            break;
        case StepField::CommentRequired:
            s.comment_required_flag = v.toBool();
            break;
        case StepField::AttachmentRequired:
            s.attachment_required_flag = v.toBool();
            break;
        case StepField::Description:
            s.description = v.toString();
            break;
        case StepField::IsFinal:
            s.is_final_step = v.toBool();
            break;
    }
}

bool is_flag(StepField f) {
    return f == StepField::Required || f == StepField::Returnable ||
           f == StepField::CommentRequired || f == StepField::AttachmentRequired ||
           f == StepField::IsFinal;
}

}  // namespace

// The result is true when the name, the type or the final mark has changed. False covers two
// cases, an unchanged value and a change to another field, so it can't be used to tell whether
// anything was edited; `_dirty` holds that.
bool BuilderModel::_update_step_field(WorkflowStep& s, StepField f, const QVariant& value) {
    // Brings the value to the type that `field_value` returns, bool for flags and string for the
    // rest. Otherwise a flag sent as the number 1 would be compared as a number with a bool. An
    // equal value ends the call before the dirty mark is set.
    const QVariant v = is_flag(f) ? QVariant(value.toBool()) : QVariant(value.toString());
    if (field_value(s, f) == v) return false;
    // Lets the selection follow a renamed key. This must come before `set_field`, because it
    // recognises the selected step by its old key. For an unsaved step with id 0 the key is the
    // one usable handle, and the form would lose its step after the first edit of the key.
    if (f == StepField::Key && _selected_step_id == s.id && _selected_step_key == s.step_key)
        _selected_step_key = v.toString();
    set_field(s, f, v);
    // The final mark is derived from the type. Making a step the final approval turns every other
    // final approval into an ordinary approval, so one remains: if A is final and B is set to
    // final, A becomes an approval with its mark cleared.
    if (f == StepField::Type) {
        s.is_final_step = s.step_type == StepType::FINAL_APPROVAL;
        if (s.is_final_step)
            for (WorkflowStep& other : _bundle->steps)
                if (&other != &s && other.step_type == StepType::FINAL_APPROVAL) {
                    other.step_type = StepType::APPROVAL;
                    other.is_final_step = false;
                }
    }
    _mark_dirty();
    return f == StepField::Name || f == StepField::Type || f == StepField::IsFinal;
}

// A value belongs to its kind: a role code means nothing as a user id or a department code. The
// old value is therefore dropped with the kind, and the assignee reads as unset until a new one is
// picked. The value is cleared even if the same kind is chosen again.
void BuilderModel::choose_assignee_kind(WorkflowStep& s, const QString& kind) {
    _update_step_field(s, StepField::AssigneeType, kind);
    _update_step_field(s, StepField::AssigneeValue, QString());
}

// Exchanges the order numbers of two steps and leaves the vector as it is, so both references stay
// valid. With orders 1, 2, 3, position 0 and delta 1 give 2, 1, 3. A delta above 1 swaps the two
// ends and does not shift the steps between them. A move past either end returns false and changes
// nothing.
bool BuilderModel::_move_step(int position, int delta) {
    if (!_bundle) return false;
    const std::vector<int> order = ordered_indexes();
    const int target = position + delta;
    if (position < 0 || position >= static_cast<int>(order.size()) || target < 0 ||
        target >= static_cast<int>(order.size()))
        return false;
    WorkflowStep& a = *step(order[static_cast<size_t>(position)]);
    WorkflowStep& b = *step(order[static_cast<size_t>(target)]);
    std::swap(a.step_order, b.step_order);
    _set_selected_step(&a);
    _mark_dirty();
    return true;
}

bool BuilderModel::_duplicate_step(int position) {
    WorkflowStep* src_ptr = step_at(position);
    if (!src_ptr) return false;
    const WorkflowStep src = *src_ptr;
    // Makes room right behind the source. Duplicating the second of orders 1, 2, 3 moves the third
    // to 4, and the copy takes 3. The copy is appended to the vector, and its order number alone
    // puts it next to the source on the canvas.
    for (WorkflowStep& s : _bundle->steps)
        if (s.step_order > src.step_order) ++s.step_order;
    // The first copy of key a is a_copy, the next ones a_copy2, a_copy3 and so on, until a free
    // key is found.
    QString key = src.step_key + QStringLiteral("_copy");
    for (int n = 2; key_taken(key); ++n) key = src.step_key + QStringLiteral("_copy%1").arg(n);

    WorkflowStep c;
    c.id = 0;
    c.template_id = src.template_id;
    c.step_order = src.step_order + 1;
    c.step_key = key;
    c.step_name = src.step_name + QStringLiteral(" (複製)");
    // A copy of the final approval becomes an ordinary approval, so duplicating does not create a
    // second final step. The copy also starts with id 0 and without the system mark, and the
    // return rules of the source are not carried over to it.
    c.step_type = src.step_type == StepType::FINAL_APPROVAL ? StepType::APPROVAL : src.step_type;
    c.assignee_type = src.assignee_type;
    c.assignee_value = src.assignee_value;
    c.required_flag = src.required_flag;
    c.returnable_flag = src.returnable_flag;
    c.comment_required_flag = src.comment_required_flag;
    c.attachment_required_flag = src.attachment_required_flag;
    c.description = src.description;
    c.is_final_step = false;
    c.is_system_step = false;
    _bundle->steps.push_back(c);
    select_index(static_cast<int>(_bundle->steps.size()) - 1);
    _mark_dirty();
    return true;
}

bool BuilderModel::_delete_step(int position) {
    const std::vector<int> order = ordered_indexes();
    if (position < 0 || position >= static_cast<int>(order.size())) return false;
    const int index = order[static_cast<size_t>(position)];
    const QString key = _bundle->steps[static_cast<size_t>(index)].step_key;
    auto& rules = _bundle->return_rules;
    // Drops the rules that start or end at this step. This has to happen before the step is
    // erased: a rule that holds just ids finds its keys through `steps`, so afterwards it would no
    // longer match and would stay behind, pointing to a step that is gone.
    rules.erase(std::remove_if(rules.begin(), rules.end(),
                               [&](const WorkflowStepReturnRule& r) {
                                   return from_key(r) == key || to_key(r) == key;
                               }),
                rules.end());
    _bundle->steps.erase(_bundle->steps.begin() + index);
    // Closes the gap and numbers the steps from 1: orders 1, 2, 3 without the second become 1, 2.
    // The sorted indexes are computed once, before the loop writes any order, so the renumbering
    // can't disturb its own sequence.
    int n = 1;
    for (int i : ordered_indexes()) _bundle->steps[static_cast<size_t>(i)].step_order = n++;
    // Deleting clears the selection even if another step was selected.
    _set_selected_step(nullptr);
    _mark_dirty();
    return true;
}

// ---- return rules

std::optional<QString> BuilderModel::_step_key_by_id(qint64 step_id) const {
    // Id 0 marks a step that is not saved yet and may be shared by several, so it is not looked
    // up; the first such step would otherwise be returned for all of them.
    if (!_bundle || step_id <= 0) return std::nullopt;
    for (const WorkflowStep& s : _bundle->steps)
        if (s.id == step_id) return s.step_key;
    return std::nullopt;
}

// A key held by the rule itself wins over the id. Rules made in the editor carry keys because
// their steps may have no id yet, while a rule without a key is resolved through the current
// steps. An empty result means the step could not be found, and it equals no key in the
// comparisons.
std::optional<QString> BuilderModel::from_key(const WorkflowStepReturnRule& r) const {
    return r._from_step_key ? r._from_step_key : _step_key_by_id(r.from_step_id);
}

std::optional<QString> BuilderModel::to_key(const WorkflowStepReturnRule& r) const {
    return r._to_step_key ? r._to_step_key : _step_key_by_id(r.to_step_id);
}

// Gathers the steps to which this one may return a case. Rules with the allowed flag off and rules
// whose target can't be resolved are left out. As the result is a set, two rules for the same pair
// count once in `_count_return_rules_for`.
QSet<QString> BuilderModel::_current_return_targets_keys(const WorkflowStep& s) const {
    QSet<QString> out;
    if (!_bundle) return out;
    for (const WorkflowStepReturnRule& r : _bundle->return_rules) {
        if (!r.allowed_flag || from_key(r) != s.step_key) continue;
        if (const auto to = to_key(r)) out.insert(*to);
    }
    return out;
}

int BuilderModel::_count_return_rules_for(const WorkflowStep& s) const {
    return static_cast<int>(_current_return_targets_keys(s).size());
}

void BuilderModel::_toggle_return_rule(const WorkflowStep& from, const WorkflowStep& to,
                                       bool enabled) {
    if (!_bundle) return;
    const QString fk = from.step_key;
    const QString tk = to.step_key;
    auto& rules = _bundle->return_rules;
    // Removing comes first in both directions, so enabling a pair twice still leaves one rule.
    // Disabling leaves no rule for the pair, rather than one with the allowed flag off.
    rules.erase(std::remove_if(rules.begin(), rules.end(),
                               [&](const WorkflowStepReturnRule& r) {
                                   return from_key(r) == fk && to_key(r) == tk;
                               }),
                rules.end());
    if (enabled) {
        WorkflowStepReturnRule r;
        r.id = 0;
        r.template_id = _bundle->template_.id;
        r.from_step_id = from.id;
        r.to_step_id = to.id;
        r.allowed_flag = true;
        // The keys are stored beside the ids because either id may be 0. Without them the rule
        // could not be resolved until both steps were saved.
        r._from_step_key = fk;
        r._to_step_key = tk;
        rules.push_back(r);
    }
    _mark_dirty();
}

// ---- texts

QString BuilderModel::_format_assignee(const WorkflowStep& s) const {
    const QString unset = QStringLiteral("(未設定)");
    const QString& value = s.assignee_value;
    if (s.assignee_type == AssigneeType::ROLE) {
        if (value.isEmpty()) return unset;
        if (!access::RoleCode::BUSINESS_ROLES.contains(value))
            return value + QStringLiteral(" (不正なロール)");
        return access::RoleCode::label(value);
    }
    if (s.assignee_type == AssigneeType::USER) {
        if (value.isEmpty()) return unset;
        bool number = false;
        const qint64 id = value.toLongLong(&number);
        std::optional<access::User> user;
        // A value that is not a number skips the lookup and is shown as a missing user. A failed
        // lookup ends the same way after a log entry, so an unreachable store costs a label and
        // not the whole canvas.
        if (number) {
            try {
                user = access::UserRepo::get_by_id(cfg, id);
            } catch (const std::exception& e) {
                qCWarning(lcBuilder).noquote()
                    << QStringLiteral("assignee user lookup failed: %1").arg(util::error_text(e));
            }
        }
        if (!user) return QStringLiteral("ユーザー#") + value + QStringLiteral(" (存在しません)");
        const QString shown = user->display_name.isEmpty() ? user->login_id : user->display_name;
        return user->is_active ? shown : shown + QStringLiteral(" (無効)");
    }
    if (s.assignee_type == AssigneeType::DEPARTMENT) {
        if (value.isEmpty()) return unset;
        std::vector<access::Department> all;
        try {
            all = access::DepartmentRepo::list_all(cfg);
        } catch (const std::exception& e) {
            qCWarning(lcBuilder).noquote()
                << QStringLiteral("assignee department lookup failed: %1").arg(util::error_text(e));
        }
        // The search runs over inactive departments as well, which lets the text tell a disabled
        // department from one that does not exist. After a failed read the list is empty and the
        // value is shown as missing.
        const auto it = std::find_if(all.begin(), all.end(), [&](const access::Department& d) {
            return d.department_code == value;
        });
        if (it == all.end())
            return QStringLiteral("部署:") + value + QStringLiteral(" (存在しません)");
        return QStringLiteral("部署:") + it->department_name +
               (it->is_active ? QString() : QStringLiteral(" (無効)"));
    }
    if (s.assignee_type == AssigneeType::DYNAMIC) return QStringLiteral("実行時決定");
    return unset;
}

// The required flag is shown by its absence: a step that must be done gets no word, an optional
// one gets 任意. Two return targets on an optional step with a mandatory attachment give "差戻可能: 2件
// [任意 / 添付必須]".
QString BuilderModel::card_rules_text(const WorkflowStep& s) const {
    QString text = QStringLiteral("差戻可能: %1件").arg(_count_return_rules_for(s));
    QStringList flags;
    if (!s.required_flag) flags << QStringLiteral("任意");
    if (s.comment_required_flag) flags << QStringLiteral("コメント必須");
    if (s.attachment_required_flag) flags << QStringLiteral("添付必須");
    if (!flags.isEmpty())
        text += QStringLiteral("  [") + flags.join(QStringLiteral(" / ")) + QStringLiteral("]");
    return text;
}

std::vector<Choice> BuilderModel::choices_for(const QString& kind) const {
    if (kind == AssigneeType::ROLE) return workflow::list_role_choices();
    if (kind == AssigneeType::USER) return workflow::list_user_choices(cfg);
    if (kind == AssigneeType::DEPARTMENT) return workflow::list_department_choices(cfg);
    return {};
}

BannerView BuilderModel::banner() const {
    BannerView b;
    // A template with id 0 was never stored, so no running case can use it, and the banner stays
    // hidden.
    if (!_bundle || _bundle->template_.id == 0 || !_usage.is_in_use()) return b;
    b.shown = true;
    b.headline =
        QStringLiteral(
            "このフローは進行中案件 %1 件で使用されています。既存案件への影響を避けるため、"
            "構成変更は『複製して編集』で行ってください。")
            .arg(_usage.active_case_count);
    QStringList names;
    for (const QString& key : _usage.active_step_keys) {
        // The name from the usage snapshot comes first, since the step may have been renamed in
        // the editor meanwhile. If the snapshot has none, the current step with the same key gives
        // it, and if that fails too, the key itself is shown.
        QString name = _usage.snapshot.value(key).step_name;
        if (name.isEmpty())
            for (const WorkflowStep& s : _bundle->steps)
                if (s.step_key == key) {
                    name = s.step_name;
                    break;
                }
        if (name.isEmpty()) name = key;
        names << QStringLiteral("「") + name + QStringLiteral("」");
    }
    if (!names.isEmpty())
        b.steps_line = QStringLiteral("現在使用中のステップ: ") + names.join(QStringLiteral(" / "));
    return b;
}

FooterView BuilderModel::footer() const {
    if (!_bundle)
        return {{QStringLiteral("エラー: -"), Tone::Muted},
                {QStringLiteral("  警告: -"), Tone::Muted},
                {QString(), Tone::Text}};
    const workflow::ValidationResult v = workflow::validate_bundle(*_bundle, &cfg);
    // The preview is generated for a bundle without errors; otherwise `footer_for` fills its place
    // with the error messages.
    return footer_for(v, v.errors.empty() ? workflow::generate_preview(*_bundle) : QString());
}

// Errors alone decide whether the flow can run; warnings change just their own label. Up to three
// messages are listed and the rest are counted: five errors give three lines and "…他 2 件".
FooterView BuilderModel::footer_for(const workflow::ValidationResult& v, const QString& preview) {
    FooterView f;
    const int errors = static_cast<int>(v.errors.size());
    const int warnings = static_cast<int>(v.warnings.size());
    f.status = {(errors == 0 ? QStringLiteral("実行可能") : QStringLiteral("実行不能")) +
                    QStringLiteral("（エラー: %1）").arg(errors),
                errors == 0 ? Tone::Ok : Tone::Danger};
    f.warnings = {QStringLiteral("  警告: %1").arg(warnings),
                  warnings > 0 ? Tone::Warn : Tone::Muted};
    if (errors == 0) {
        f.preview = {preview, Tone::Text};
        return f;
    }
    QStringList lines;
    for (int i = 0; i < std::min(errors, 3); ++i)
        lines << QStringLiteral("・") + v.errors[static_cast<size_t>(i)].message;
    if (errors > 3) lines << QStringLiteral("…他 %1 件").arg(errors - 3);
    f.preview = {lines.join(QLatin1Char('\n')), Tone::Danger};
    return f;
}

// An error about running cases is returned alone, ahead of the others, because it explains why the
// change is refused whatever else is wrong. Otherwise up to five messages are listed, so seven
// errors end with "…他 2 件". An error with a blank message is described by its step key if it has
// one. `error_message` is used when validation yields no lines, as with a refused write or an
// exception.
QString BuilderModel::save_error_text(const workflow::SaveResult& r) {
    const auto& errors = r.validation.errors;
    for (const workflow::ValidationIssue& e : errors)
        if (e.code == QStringLiteral("runtime_destructive_change") ||
            e.code == QStringLiteral("runtime_step_removed"))
            return e.message;
    QStringList lines;
    for (size_t i = 0; i < std::min<size_t>(errors.size(), 5); ++i) {
        const workflow::ValidationIssue& e = errors[i];
        QString text = e.message.trimmed();
        if (text.isEmpty() && e.step_key)
            text = QStringLiteral("ステップ識別子『%1』に問題があります").arg(*e.step_key);
        lines << QStringLiteral("・") + text;
    }
    if (errors.size() > 5) lines << QStringLiteral("…他 %1 件").arg(errors.size() - 5);
    const QString text = lines.join(QLatin1Char('\n'));
    if (!text.isEmpty()) return text;
    return r.error_message.isEmpty() ? QStringLiteral("保存に失敗しました。") : r.error_message;
}

// The entries keep the order of `_templates_cache`, which `picker_index` relies on: its result is
// both a cache index and a picker row.
QStringList BuilderModel::picker_entries() const {
    QStringList out;
    for (const WorkflowTemplate& t : _templates_cache)
        out << (t.is_default ? QStringLiteral("★ ") : QString()) + t.name + QStringLiteral("  (") +
                   t.template_key + QStringLiteral(")");
    return out;
}

int BuilderModel::picker_index() const {
    if (!_bundle || _bundle->template_.id == 0) return -1;
    for (size_t i = 0; i < _templates_cache.size(); ++i)
        if (_templates_cache[i].id == _bundle->template_.id) return static_cast<int>(i);
    return -1;
}

// ---- templates

void BuilderModel::_mark_dirty() {
    _dirty = true;
    save_msg = {QStringLiteral("未保存の変更があります"), Tone::Warn};
}

// Picks the template to load in this order: the requested id, the default one, the first in the
// list. An id that is no longer listed falls through to the default. Loading replaces the bundle,
// so unsaved edits are lost. With no templates at all the editor is emptied, and this still counts
// as success. `save_msg` is left alone, so callers can set their message beforehand.
OpOutcome BuilderModel::_reload_template_list(std::optional<qint64> choose) {
    OpOutcome out;
    out.ok = true;
    _templates_cache = workflow::WorkflowTemplateRepo::list_all(cfg);
    if (_templates_cache.empty()) {
        _bundle.reset();
        _usage = {};
        _set_selected_step(nullptr);
        _dirty = false;
        return out;
    }
    size_t pick = 0;
    bool found = false;
    if (choose)
        for (size_t i = 0; i < _templates_cache.size() && !found; ++i)
            if (_templates_cache[i].id == *choose) pick = i, found = true;
    for (size_t i = 0; i < _templates_cache.size() && !found; ++i)
        if (_templates_cache[i].is_default) pick = i, found = true;
    if (!_load_template(_templates_cache[pick].id)) {
        out.ok = false;
        out.load_failed = true;
        out.box_title = BUILDER_BOX_TITLE;
        out.box_text = QStringLiteral("テンプレートが見つかりません。");
    }
    return out;
}

bool BuilderModel::_load_template(qint64 template_id) {
    std::optional<WorkflowTemplateBundle> b = workflow::load_template_bundle(cfg, template_id);
    // Nothing has been changed at this point, so when the template is missing the bundle shown
    // before stays in place.
    if (!b) return false;
    _bundle = std::move(b);
    try {
        _usage = workflow::get_template_usage(cfg, template_id);
    } catch (const std::exception& e) {
        qCWarning(lcBuilder).noquote()
            << QStringLiteral("get_template_usage 失敗 (template_id=%1)\n%2")
                   .arg(template_id)
                   .arg(util::error_text(e));
        // A failed usage query does not stop the load. The template then counts as not in use, and
        // the banner stays hidden.
        _usage = {};
    }
    _set_selected_step(nullptr);
    _dirty = false;
    return true;
}

// Builds an ASCII key from the display name: "Sales Flow (A)" becomes "sales_flow_a". A name with
// no ASCII letters or digits, such as a purely Japanese one, shrinks to nothing and becomes
// "template". If the key exists in storage, _2, _3 and so on are tried.
QString BuilderModel::new_template_key(const intake::AppConfig& cfg, const QString& name) {
    static const QRegularExpression runs(QStringLiteral("[^A-Za-z0-9]+"));
    QString base = name;
    base.replace(runs, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('_'))) base.remove(0, 1);
    while (base.endsWith(QLatin1Char('_'))) base.chop(1);
    base = base.toLower();
    if (base.isEmpty()) base = QStringLiteral("template");
    QString key = base;
    for (int n = 2; workflow::WorkflowTemplateRepo::exists_by_key(cfg, key); ++n)
        key = QStringLiteral("%1_%2").arg(base).arg(n);
    return key;
}

// Creates the template in memory only. Id 0 marks it as unsaved, which keeps it out of the picker
// and makes `needs_saved` turn away the operations that need a stored template. The bundle open
// before is replaced.
void BuilderModel::_on_new_template(const QString& name) {
    WorkflowTemplateBundle b;
    b.template_.id = 0;
    b.template_.template_key = new_template_key(cfg, name);
    b.template_.name = name;
    b.template_.is_default = false;
    b.template_.is_active = true;
    b.template_.version = 1;
    _bundle = std::move(b);
    _usage = {};
    _set_selected_step(nullptr);
    _mark_dirty();
    // Has to follow `_mark_dirty`, which writes its own general message into `save_msg`.
    save_msg = {QStringLiteral("新規テンプレート編集中（保存されていません）"), Tone::Warn};
}

void BuilderModel::_on_rename_template(const QString& name) {
    if (!_bundle || name.isEmpty()) return;
    // The template key stays as it was made; a rename touches the display name alone.
    _bundle->template_.name = name;
    _mark_dirty();
}

OpOutcome BuilderModel::_on_save() {
    OpOutcome out;
    if (!_bundle) {
        out.info = true;
        out.box_title = BUILDER_BOX_TITLE;
        out.box_text = QStringLiteral("保存対象のテンプレートがありません。");
        return out;
    }
    workflow::SaveResult r;
    // A refusal is turned into a failed result, so it shares the error handling below with
    // validation errors and exceptions. In all three cases the bundle and the dirty mark are kept,
    // and the user can correct the input and save again.
    if (const auto refusal = admin_write_refusal()) {
        r.ok = false;
        r.error_message = *refusal;
    } else {
        try {
            r = workflow::save_bundle(cfg, *_bundle);
        } catch (const std::exception& e) {
            qCCritical(lcBuilder).noquote()
                << QStringLiteral("save failed\n%1").arg(util::error_text(e));
            r = {};
            r.ok = false;
            r.error_message = QStringLiteral("保存に失敗しました: ") + util::error_text(e);
        }
    }
    if (!r.ok) {
        save_msg = {QStringLiteral("保存できません。詳細はダイアログを確認してください。"),
                    Tone::Danger};
        out.box_title = QStringLiteral("保存エラー");
        out.box_text = save_error_text(r);
        return out;
    }

    _dirty = false;
    const qint64 saved_id = r.template_id.value_or(0);
    QString suffix;
    // Saving the default template also makes new cases use it automatically. This is a second,
    // separate write: if it fails, the save stands and the message just gains a note about it.
    if (_bundle->template_.is_default) {
        try {
            workflow::RuntimeSettingsChange change;
            change.auto_attach_enabled = true;
            change.auto_attach_template_id = saved_id;
            if (const access::UserSession* s = access::current_session_ptr())
                change.updated_by = s->user_id;
            workflow::WorkflowRuntimeSettingsRepo::update(cfg, change);
            suffix = QStringLiteral(" / 新規案件への自動適用を有効化");
        } catch (const std::exception& e) {
            qCWarning(lcBuilder).noquote()
                << QStringLiteral("auto_attach 有効化に失敗（保存は成功）\n%1")
                       .arg(util::error_text(e));
            suffix = QStringLiteral(" / ※自動適用の有効化に失敗");
        }
    }
    // The message is built before the reload, because the step count comes from the bundle that
    // the reload replaces.
    save_msg = {QStringLiteral("保存しました (%1 ステップ)").arg(_bundle->steps.size()) + suffix,
                Tone::Ok};
    OpOutcome reload = _reload_template_list(saved_id);
    // The save itself has succeeded, so the result is a success even if reading the template back
    // fails; the box text from the reload is still passed on.
    reload.ok = true;
    return reload;
}

// An empty result means the caller may go on. The test covers both no template and one with id 0,
// so after it `_bundle` can be used without another check.
std::optional<OpOutcome> BuilderModel::needs_saved(const QString& text) const {
    if (_bundle && _bundle->template_.id != 0) return std::nullopt;
    OpOutcome out;
    out.info = true;
    out.box_title = BUILDER_BOX_TITLE;
    out.box_text = text;
    return out;
}

OpOutcome BuilderModel::_on_duplicate_template() {
    if (auto n = needs_saved(DUPLICATE_NEEDS_SAVED)) return *n;
    OpOutcome out;
    out.box_title = BUILDER_BOX_TITLE;
    workflow::SaveResult r;
    if (const auto refusal = admin_write_refusal()) {
        r.ok = false;
        r.error_message = *refusal;
    } else {
        // Only the id is passed, so the copy is made from the stored template and does not contain
        // unsaved edits. The reload below then opens the copy in place of the edited bundle.
        r = workflow::duplicate_template(cfg, _bundle->template_.id);
    }
    if (!r.ok) {
        out.box_text =
            r.error_message.isEmpty() ? QStringLiteral("複製に失敗しました。") : r.error_message;
        return out;
    }
    save_msg = {QStringLiteral("テンプレートを複製しました"), Tone::Ok};
    out = _reload_template_list(r.template_id);
    out.ok = true;
    return out;
}

OpOutcome BuilderModel::_on_set_default() {
    if (auto n = needs_saved(DEFAULT_NEEDS_SAVED)) return *n;
    OpOutcome out;
    out.box_title = BUILDER_BOX_TITLE;
    const qint64 id = _bundle->template_.id;
    if (const auto refusal = admin_write_refusal()) {
        out.box_text = *refusal;
        return out;
    }
    if (!workflow::set_default_template(cfg, id)) {
        out.box_text = QStringLiteral("既定設定に失敗しました。");
        return out;
    }
    save_msg = {QStringLiteral("既定テンプレートを更新しました"), Tone::Ok};
    out = _reload_template_list(id);
    out.ok = true;
    return out;
}

OpOutcome BuilderModel::_on_delete_template() {
    if (auto n = needs_saved(DELETE_NEEDS_SAVED)) return *n;
    OpOutcome out;
    out.box_title = BUILDER_BOX_TITLE;
    if (const auto refusal = admin_write_refusal()) {
        out.box_text = *refusal;
        return out;
    }
    if (!workflow::delete_template(cfg, _bundle->template_.id)) {
        out.box_text = QStringLiteral("削除に失敗しました。");
        return out;
    }
    save_msg = {QStringLiteral("テンプレートを削除しました"), Tone::Ok};
    // Clears the deleted template before the reload, so it can't stay open if loading the next one
    // fails. The reload gets no id and therefore takes the default template or the first one.
    _bundle.reset();
    out = _reload_template_list();
    out.ok = true;
    return out;
}

}  // namespace varrow::ui
