/*
 * Drives LineWatch's states from WindowLink's signals and two timers. An open records the line's
 * address, its canonical device and its adapter identity, and a loss moves the watch to Waiting.
 * Ticks of poll_ check whether a serial device has returned, and retry_ fires the gateway retries.
 * Each retry passes through begin_reopen into Reopening, and the link's opened or reopen_failed
 * signal then brings the watch to Open or back to Waiting. A failed serial open remembers its
 * canonical device and starts a clock, so that tick holds back that same device for the backoff
 * while a different device is tried at once.
 */
#include "link/line_watch.h"

#include "link/adapter_identity.h"
#include "link/port_names.h"
#include "link/window_link.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// QFileInfo::exists follows a link and is false when the target is gone, so a dangling simulator
// link counts as absent.
bool present(const QString &device)
{
    // A port name without a path (COM3) is asked of the system's list.
    if (!device.contains(u'/'))
        return port_present(device, reported_ports());
    return QFileInfo::exists(device);
}

} // namespace

LineWatch::LineWatch(WindowLink &link, QObject *parent)
    : QObject(parent)
    , link_(link)
    , id_folder_(QLatin1String(adapter_id_folder))
{
    // The interval is set here, but the timer only starts from on_opened or on_lost.
    poll_.setInterval(timings_.poll_ms);
    retry_.setSingleShot(true);
    connect(&poll_, &QTimer::timeout, this, &LineWatch::tick);
    connect(&retry_, &QTimer::timeout, this, &LineWatch::try_gateway);
    connect(&link_, &WindowLink::opened, this, &LineWatch::on_opened);
    connect(&link_, &WindowLink::line_lost, this, &LineWatch::on_lost);
    connect(&link_, &WindowLink::reopen_failed, this, &LineWatch::on_reopen_failed);
    // Connect and Disconnect clear the port row's text, while shutdown stops without emitting
    // state_changed.
    connect(&link_, &WindowLink::connect_begun, this, [this] { stop(true); });
    connect(&link_, &WindowLink::disconnect_asked, this, [this] { stop(true); });
    connect(&link_, &WindowLink::shutting_down, this, [this] { stop(false); });
}

void LineWatch::set_timings(const Timings &timings)
{
    timings_ = timings;
    poll_.setInterval(timings_.poll_ms);
}

void LineWatch::set_identity_folder(const QString &folder)
{
    id_folder_ = folder;
}

// Example with the default timings: 0 failed tries gives 1000 ms, 3 give 8000 ms, and 5 reach
// 32000, which is capped to 30000. The loop stops once the cap is reached, so large counts cannot
// overflow. Zero or negative counts give first_retry_ms.
int LineWatch::retry_delay_ms(int failed_tries, const Timings &timings)
{
    qint64 delay = timings.first_retry_ms;
    for (int i = 0; i < failed_tries && delay < timings.max_retry_ms; ++i)
        delay *= 2;
    return static_cast<int>(std::min<qint64>(delay, timings.max_retry_ms));
}

void LineWatch::set_state(State state, const QString &text, bool trouble)
{
    state_ = state;
    Q_EMIT state_changed(text, trouble);
}

void LineWatch::on_opened()
{
    // Only a retry's open finds Reopening. It keeps the address, identity and network flag of the
    // operator's open and refreshes only device_, since a returned adapter may be another node.
    const bool again = state_ == State::Reopening;
    attempt_ = 0;
    failed_device_.clear();
    retry_.stop();
    if (!again) {
        // A line the operator opened: what it is, to know it when it returns.
        address_ = link_.open_address();
        network_ = is_network_address(address_);
        // This is empty when the path does not resolve, which turns off the vanish check in tick.
        device_ = network_ ? QString() : QFileInfo(address_).canonicalFilePath();
        // This is empty for an adapter without a by-id link and on systems without the folder, and
        // then returned_device falls back to the address.
        identity_ = network_ ? QString() : identity_of(address_, adapter_identities(id_folder_));
    } else if (!network_) {
        device_ = QFileInfo(link_.open_address()).canonicalFilePath();
    }
    // A gateway has no device node to watch; its retries come from retry_ alone.
    if (network_)
        poll_.stop();
    else
        poll_.start();
    if (again) {
        link_.note(u"connected again at %1"_s.arg(QDir::toNativeSeparators(link_.open_address())));
        set_state(State::Open,
            u"connected again at %1"_s.arg(QTime::currentTime().toString(u"HH:mm:ss"_s)), false);
    } else {
        set_state(State::Open, QString(), false);
    }
}

QString LineWatch::lost_text() const
{
    return u"lost: %1; connects again when it returns"_s.arg(loss_reason_);
}

void LineWatch::on_lost(const QString &reason)
{
    // A loss is taken only from Open, so a second report while Waiting or Reopening changes
    // nothing.
    if (state_ != State::Open)
        return;
    loss_reason_ = reason.isEmpty() ? u"the line went away"_s : reason;
    attempt_ = 0;
    failed_device_.clear();
    link_.note(u"line lost: %1"_s.arg(loss_reason_));
    const QString awaited
        = !identity_.isEmpty() ? identity_name(identity_) : QDir::toNativeSeparators(address_);
    link_.note(u"waiting for %1 to return"_s.arg(awaited));
    set_state(State::Waiting, lost_text(), true);
    if (network_) {
        poll_.stop();
        retry_.start(retry_delay_ms(0, timings_));
    } else {
        poll_.start();
    }
}

void LineWatch::on_reopen_failed(const QString &reason)
{
    if (state_ != State::Reopening)
        return;
    link_.note(u"not connected again: %1"_s.arg(reason));
    // attempt_ counts failed retries since the loss. For a gateway, the first failure waits
    // retry_delay_ms(1) = 2000 ms.
    ++attempt_;
    set_state(State::Waiting, lost_text(), true);
    if (network_) {
        retry_.start(retry_delay_ms(attempt_, timings_));
    } else {
        const QString tried = link_.open_address();
        const QString canonical = QFileInfo(tried).canonicalFilePath();
        // When the node is gone, the raw path is kept so that tick's comparison still has
        // something to match.
        failed_device_ = canonical.isEmpty() ? tried : canonical;
        since_failure_.start();
    }
}

void LineWatch::stop(bool tell)
{
    poll_.stop();
    retry_.stop();
    const bool was_following = state_ != State::Idle;
    state_ = State::Idle;
    attempt_ = 0;
    if (tell && was_following)
        Q_EMIT state_changed(QString(), false);
}

bool LineWatch::held() const
{
    // hold_ may be unset, and then it holds nothing back.
    return link_.shut() || link_.link_busy() || link_.in_delay() || (hold_ && hold_());
}

QString LineWatch::returned_device() const
{
    // With an identity, only the identity decides: the old address is ignored, since another
    // adapter may now hold it.
    if (!identity_.isEmpty())
        return device_of(identity_, adapter_identities(id_folder_));
    return present(address_) ? address_ : QString();
}

void LineWatch::tick()
{
    if (state_ == State::Open) {
        // A device that vanished under the open port, its node gone without a word from the port.
        if (!device_.isEmpty() && !QFileInfo::exists(device_) && link_.port_open())
            link_.lose_line(u"the device %1 has vanished"_s.arg(device_));
        return;
    }
    if (state_ != State::Waiting || held())
        return;
    const QString device = returned_device();
    if (device.isEmpty())
        return;
    // The same device that refused the last try waits for its backoff; another one is new.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // Example: after a second failure on /dev/ttyUSB0, that device waits retry_delay_ms(1) = 2000
    // ms from the failure, while a /dev/ttyUSB1 that appears is opened at once.
    if (!failed_device_.isEmpty() && (canonical.isEmpty() ? device : canonical) == failed_device_
        && since_failure_.elapsed() < retry_delay_ms(attempt_ - 1, timings_))
        return;
    begin_reopen(device);
}

void LineWatch::try_gateway()
{
    if (state_ != State::Waiting)
        return;
    if (held()) {
        // A held retry is looked at again after poll_ms and is not counted as a failed try.
        retry_.start(timings_.poll_ms);
        return;
    }
    if (!begin_reopen(address_))
        retry_.start(timings_.poll_ms);
}

bool LineWatch::begin_reopen(const QString &device)
{
    link_.note(u"connecting again to %1"_s.arg(QDir::toNativeSeparators(device)));
    set_state(State::Reopening, u"connecting again…"_s, false);
    if (link_.reopen(device))
        return true;
    // An immediate refusal returns to Waiting here without changing attempt_, and try_gateway
    // retries it after poll_ms.
    set_state(State::Waiting, lost_text(), true);
    return false;
}
