/*
 * Binds combo boxes and labels to settings. A change of a list's index sends that setting's chosen
 * message to the receiver. read_back walks a read plan, and apply_reply writes each reply into the
 * matching label or selects it in the matching list. The shared WindowState ties the two
 * directions together: while reading is set, choose sends nothing, so lists selected from replies
 * do not echo commands back. A reply to the input-layout setting refills the lists that follow the
 * layout. fill_lists fills the lists with fixed entries; fill_option_lists fills those whose
 * entries come from the option lists.
 */
#include "section/list_section.h"

#include "link/window_link.h"
#include "section/combo_util.h"
#include "section/fail_indicator.h"
#include "section/focus_keeper.h"
#include "section/handler_steps.h"
#include "section/window_state.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

namespace {

// Each name given to the constructor is expected to name a setting; the assert stops debug builds
// on one that does not.
const model::Setting &named(const char *name)
{
    const model::Setting *setting = model::find_setting(QLatin1String(name));
    Q_ASSERT(setting);
    return *setting;
}

// The list's current entries, so that a reply is matched against what the list shows now.
QStringList entries_of(const QComboBox *combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

} // namespace

ListSection::ListSection(const HandlerContext &ctx, std::initializer_list<List> lists,
    std::initializer_list<Label> labels, QLabel *send_fail, QObject *parent)
    : QObject(parent)
    , ctx_(ctx)
    , send_fail_(send_fail)
{
    // Lists come first, then labels; a label's control has a null list, and a list's has no label.
    for (const List &list : lists)
        controls_.push_back({ &named(list.setting), list.list });
    for (const Label &label : labels)
        controls_.push_back({ &named(label.setting), nullptr, label.label });
    // Each handler captures its own copy of the control, not a reference into controls_.
    for (const Control &control : controls_) {
        if (control.list)
            connect(control.list, &QComboBox::currentIndexChanged, this,
                [this, control] { choose(control); });
    }
}

void ListSection::fill_lists()
{
    for (const Control &control : controls_) {
        // Fixed lists are filled for the single-HDMI layout without option lists; FromFile lists
        // wait for fill_option_lists.
        if (control.list && control.setting->values == model::Values::Fixed)
            fill_combo(control.list,
                model::list_entries(*control.setting, {}, model::InputLayout::SingleHdmi));
    }
}

void ListSection::fill_option_lists(const model::OptionLists &lists)
{
    for (const Control &control : controls_) {
        if (control.list && control.setting->values == model::Values::FromFile)
            fill_combo(control.list,
                model::list_entries(*control.setting, lists, model::InputLayout::SingleHdmi));
    }
}

void ListSection::choose(const Control &control)
{
    // During a read-back, index changes come from replies, so nothing is sent.
    if (ctx_.state.reading)
        return;
    QComboBox *combo = control.list;
    const std::optional<QByteArray> message = model::choice_message(
        *control.setting, combo->currentIndex(), combo->currentText(), ctx_.state.input_layout);
    // When choice_message finds no message for the selection, nothing is sent.
    if (!message)
        return;
    // Wait sends through handler_steps and can report a failure on send_fail_. WaitQuiet keeps the
    // list disabled until the reply but ignores it. NoWait sends without waiting for a reply.
    switch (control.setting->send()) {
    case model::Send::Wait:
        handler_steps::send_disabled(ctx_, combo, *message, send_fail_);
        return;
    case model::Send::WaitQuiet: {
        // The list cannot be changed while its message is on the way; the reply is not examined.
        const FocusKeeper disabled(combo);
        (void)ctx_.link.send_cmd(*message);
        return;
    }
    case model::Send::NoWait:
        ctx_.link.send_cmd_nowait(*message);
        return;
    }
}

void ListSection::apply_reply(const model::Setting &setting, const QByteArray &value)
{
    WindowState &state = ctx_.state;
    // A layout reply is not shown in any control. ui_ready is lowered while the layout-following
    // lists are refilled and is raised afterwards, even if it was down before.
    if (setting.sets_input_layout) {
        state.ui_ready = false;
        state.input_layout = model::input_layout_of(value);
        for (const Control &control : controls_) {
            if (control.setting->follows_input_layout && control.list)
                fill_combo(
                    control.list, model::list_entries(*control.setting, {}, state.input_layout));
        }
        state.ui_ready = true;
        return;
    }
    // Any other reply goes to every control bound to the same setting. A label shows the raw value
    // as Latin-1. A list selects the position reply_position finds among its entries, and stays as
    // it is when none is found.
    for (const Control &control : controls_) {
        if (control.setting != &setting)
            continue;
        if (control.label)
            control.label->setText(QString::fromLatin1(value));
        if (control.list) {
            if (const auto position = model::reply_position(
                    setting, value, state.input_layout, entries_of(control.list)))
                select_position(control.list, *position);
        }
    }
}

void ListSection::read_back(QAbstractButton *button, model::ReadGroup group, QLabel *fail_label)
{
    // A read-back started inside another one's pause leaves that one's guard standing.
    const handler_steps::ReadingGuard guard(ctx_.state);
    // The button stays disabled until every step has ended.
    const FocusKeeper disabled(button);
    bool ok = true;
    // Steps run in plan order. The first step with no reply or no usable value ends the read-back;
    // the steps before it have already been applied.
    for (const model::Step &step : model::read_plan(group)) {
        const bool replied = ctx_.link.send_cmd(step.message);
        // Taken before the pause: a transaction let through during the pause (Get, System
        // Reset) leaves its own reply in the link.
        const std::optional<QByteArray> value = step.reply_value(ctx_.link.reply_text());
        ctx_.link.delay_sec(step.pause_after_sec);
        if (!replied || !value) {
            ok = false;
            break;
        }
        apply_reply(*step.setting, *value);
    }
    // The failure is shown only when a fail label was given.
    if (!ok && fail_label)
        ctx_.fail.show_fail(fail_label, handler_steps::read_fail_text());
}
