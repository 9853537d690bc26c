/*
 * Builds the dialog that points one COM entry at a line and checks the choice before keeping it.
 * The constructor lays out four radio buttons, each beside its own field, and fills the device
 * list. It then selects what the current line names and starts a timer that calls refresh_devices
 * each second. refresh_devices rebuilds the device list only when the adapters or their order
 * change, and load_rooms fills the room list from the named ports file; both report trouble
 * through show_problem. accept turns the controls into a PortLine with read_choice, stores it in
 * chosen_ and stops the timer, or stays open and shows the reason.
 */
#include "app/line_dialog.h"

#include "link/port_rooms.h"
#include "section/prompts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// How often the adapters are asked again while the dialog shows.
constexpr int poll_ms = 1000;

} // namespace

LineDialog::LineDialog(int port_no, const PortLine &current, const QString &environment,
    Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , port_no_(port_no)
    , prompts_(prompts)
    , chosen_(current)
{
    setObjectName(u"dlg_line"_s);
    setWindowTitle(u"Line of %1"_s.arg(port_entry(port_no)));
    auto *layout = new QVBoxLayout(this);

    auto *intro = new QLabel(
        u"What %1 opens. Choosing connects to it, as choosing the entry in the list does."_s.arg(
            port_entry(port_no)),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    if (!environment.isEmpty()) {
        auto *overridden = new QLabel(
            u"KZ_ORBA_COM%1 is set (%2): it decides what %3 opens while it is set. The choice "
            u"here is remembered and applies once the variable is unset."_s.arg(
                QString::number(port_no), environment, port_entry(port_no)),
            this);
        overridden->setTextFormat(Qt::PlainText);
        overridden->setObjectName(u"lab_line_environment"_s);
        overridden->setWordWrap(true);
        overridden->setStyleSheet(u"color: rgb(192, 0, 0);"_s);
        layout->addWidget(overridden);
    }

    auto *grid = new QGridLayout;
    kinds_ = new QButtonGroup(this);
    automatic_
        = new QRadioButton(u"&Automatic: the adapter of this number, else a built-in port"_s);
    device_ = new QRadioButton(u"Serial &device:"_s);
    gateway_ = new QRadioButton(u"&Gateway:"_s);
    room_ = new QRadioButton(u"&Room of a ports file:"_s);
    automatic_->setObjectName(u"opt_line_automatic"_s);
    device_->setObjectName(u"opt_line_device"_s);
    gateway_->setObjectName(u"opt_line_gateway"_s);
    room_->setObjectName(u"opt_line_room"_s);
    // The group's ids follow the button order: 0 automatic, 1 device, 2 gateway, 3 room.
    int row = 0;
    for (QRadioButton *button : { automatic_, device_, gateway_, room_ })
        kinds_->addButton(button, row++);

    devices_ = new QComboBox;
    devices_->setObjectName(u"cbo_line_device"_s);
    devices_->setEditable(true);
    devices_->setMinimumContentsLength(40);
    devices_->setToolTip(u"The adapters plugged in now, by the names that stay theirs "
                         u"(/dev/serial/by-id), with the device each is now; or any device path"_s);
    address_ = new QLineEdit;
    address_->setObjectName(u"txt_line_address"_s);
    address_->setPlaceholderText(u"tcp://HOST:PORT or rfc2217://HOST:PORT"_s);
    rooms_file_ = new QLineEdit;
    rooms_file_->setObjectName(u"txt_line_rooms_file"_s);
    rooms_file_->setPlaceholderText(u"a ports file: NAME = PORT a line"_s);
    browse_ = new QPushButton(u"&File…"_s);
    browse_->setObjectName(u"cmd_line_rooms_file"_s);
    rooms_ = new QComboBox;
    rooms_->setObjectName(u"cbo_line_room"_s);

    grid->addWidget(automatic_, 0, 0, 1, 3);
    grid->addWidget(device_, 1, 0);
    grid->addWidget(devices_, 1, 1, 1, 2);
    grid->addWidget(gateway_, 2, 0);
    grid->addWidget(address_, 2, 1, 1, 2);
    grid->addWidget(room_, 3, 0);
    grid->addWidget(rooms_file_, 3, 1);
    grid->addWidget(browse_, 3, 2);
    auto *room_label = new QLabel(u"R&oom:"_s);
    room_label->setBuddy(rooms_);
    room_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(room_label, 4, 0);
    grid->addWidget(rooms_, 4, 1, 1, 2);
    layout->addLayout(grid);

    problem_ = new QLabel(this);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setObjectName(u"lab_line_problem"_s);
    problem_->setWordWrap(true);
    problem_->setStyleSheet(u"color: rgb(192, 0, 0);"_s);
    problem_->hide();
    layout->addWidget(problem_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(u"&Connect"_s);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &LineDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LineDialog::reject);

    // The list is filled before the current line is selected, so a Device target can be matched
    // against the items' data below.
    refresh_devices();
    switch (current.kind) {
    case PortLine::Kind::Automatic:
        automatic_->setChecked(true);
        break;
    case PortLine::Kind::Device:
        device_->setChecked(true);
        // Setting the text first keeps a target that no adapter offers now visible and editable;
        // the loop then selects the item whose data, the by-id path, equals the target.
        devices_->setCurrentText(current.target);
        for (int i = 0; i < devices_->count(); ++i) {
            if (devices_->itemData(i).toString() == current.target)
                devices_->setCurrentIndex(i);
        }
        break;
    case PortLine::Kind::Gateway:
        gateway_->setChecked(true);
        address_->setText(current.target);
        break;
    case PortLine::Kind::Room:
        room_->setChecked(true);
        rooms_file_->setText(QDir::toNativeSeparators(current.rooms_file));
        // The rooms must be loaded before one can be selected; when the remembered room is no
        // longer in the file, findData gives -1, so no room is selected and accepting asks for
        // one.
        load_rooms();
        rooms_->setCurrentIndex(rooms_->findData(current.target));
        break;
    }

    // Each kind's fields follow its button in the Tab order, and typing into one (or choosing
    // from it) chooses its kind of line.
    setTabOrder(automatic_, device_);
    setTabOrder(device_, devices_);
    setTabOrder(devices_, gateway_);
    setTabOrder(gateway_, address_);
    setTabOrder(address_, room_);
    setTabOrder(room_, rooms_file_);
    setTabOrder(rooms_file_, browse_);
    setTabOrder(browse_, rooms_);
    // These signals come only from the user, not from setText or setCurrentIndex, so the selection
    // made above does not switch the kind.
    connect(devices_, &QComboBox::textActivated, this, [this] { device_->setChecked(true); });
    connect(
        devices_->lineEdit(), &QLineEdit::textEdited, this, [this] { device_->setChecked(true); });
    connect(address_, &QLineEdit::textEdited, this, [this] { gateway_->setChecked(true); });
    connect(rooms_file_, &QLineEdit::textEdited, this, [this] { room_->setChecked(true); });
    connect(rooms_, &QComboBox::activated, this, [this] { room_->setChecked(true); });
    // A path typed into the field is read when editing ends, by Enter or by leaving the field.
    connect(rooms_file_, &QLineEdit::editingFinished, this, &LineDialog::load_rooms);
    connect(browse_, &QPushButton::clicked, this, &LineDialog::choose_rooms_file);

    poll_ = new QTimer(this);
    poll_->setInterval(poll_ms);
    connect(poll_, &QTimer::timeout, this, &LineDialog::refresh_devices);
    poll_->start();
}

QStringList LineDialog::devices_offered() const
{
    QStringList out;
    for (int i = 0; i < devices_->count(); ++i)
        out << devices_->itemText(i);
    return out;
}

void LineDialog::refresh_devices()
{
    const QList<AdapterIdentity> identities = adapter_identities(adapter_folder_);
    const QList<ReportedPort> reported = reported_ports();
    // Rebuilding each second would throw away what the user is typing or has chosen, so the list
    // is only rebuilt when it is empty or the adapters or their order differ from the last poll.
    if (devices_->count() > 0 && identities == identities_
        && adapter_order(reported) == adapter_order(reported_))
        return;
    identities_ = identities;
    reported_ = reported;
    const QString typed = devices_->currentText();
    const QString chosen = devices_->currentData().toString();
    // Blocks the list's signals while it is cleared and refilled, so that the connections made in
    // the constructor are not set off.
    const QSignalBlocker quiet(devices_);
    devices_->clear();
    QStringList listed;
    // An adapter by its lasting name first; the ports without one (built-in ones) by device.
    for (const AdapterIdentity &identity : std::as_const(identities_)) {
        devices_->addItem(
            u"%1  (%2)"_s.arg(identity_name(identity.id_path), identity.device), identity.id_path);
        listed << identity.device;
    }
    for (const QString &device : adapter_order(reported_)) {
        if (!listed.contains(device))
            devices_->addItem(device, device);
    }
    // An empty data value means the text was typed rather than chosen. The chosen item is found
    // again by its data even if its device changed; otherwise the typed text is put back.
    const int again = chosen.isEmpty() ? -1 : devices_->findData(chosen);
    if (again >= 0)
        devices_->setCurrentIndex(again);
    else
        devices_->setCurrentText(typed);
}

void LineDialog::load_rooms()
{
    const QString path = QDir::fromNativeSeparators(rooms_file_->text().trimmed());
    // Remembered so that reading the file again keeps the same room selected when it is still
    // there.
    const QString kept = rooms_->currentData().toString();
    rooms_->clear();
    // An empty path leaves the room list empty and reads nothing.
    if (path.isEmpty())
        return;
    QList<port_rooms::Target> rooms;
    QString why;
    if (!port_rooms::read_rooms(path, &rooms, &why)) {
        show_problem(why);
        return;
    }
    for (const port_rooms::Target &room : std::as_const(rooms)) {
        // Only rooms with a name are offered, and the name is the item's data and later the line's
        // target.
        if (room.named())
            rooms_->addItem(u"%1  (%2)"_s.arg(room.name, room.port), room.name);
    }
    if (rooms_->count() == 0)
        show_problem(
            u"%1 gives no room a name (NAME = PORT)"_s.arg(QDir::toNativeSeparators(path)));
    else
        show_problem(QString());
    // When the remembered room is not in the file, findData gives -1 and the first room stays
    // selected.
    if (const int again = rooms_->findData(kept); again >= 0)
        rooms_->setCurrentIndex(again);
}

void LineDialog::choose_rooms_file()
{
    Prompts::FileRequest request;
    request.title = u"Ports File"_s;
    request.filters = QStringList { u"Ports files (*.txt *.ports *.conf)"_s, u"All files (*)"_s };
    request.file_name = rooms_file_->text();
    // A cancelled file dialog gives no value and leaves every control as it was.
    if (const std::optional<QString> path = prompts_.file_dialog(request)) {
        rooms_file_->setText(QDir::toNativeSeparators(*path));
        room_->setChecked(true);
        load_rooms();
        rooms_->setFocus();
    }
}

void LineDialog::show_problem(const QString &text)
{
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
}

std::optional<PortLine> LineDialog::read_choice(QString *why) const
{
    PortLine line;
    // For the automatic choice, the default PortLine is returned without a target.
    if (automatic_->isChecked())
        return line;
    if (device_->isChecked()) {
        line.kind = PortLine::Kind::Device;
        // When the text equals an item's label, the item's data, the by-id path, becomes the
        // target; a typed path is used as written, trimmed.
        const int index = devices_->findText(devices_->currentText());
        line.target
            = index >= 0 ? devices_->itemData(index).toString() : devices_->currentText().trimmed();
        if (line.target.isEmpty()) {
            *why = u"Name a serial device."_s;
            return std::nullopt;
        }
        // An address or a COM-entry name in the device field is refused here, pointing to the
        // Gateway choice.
        if (is_network_address(line.target) || entry_like(line.target)) {
            *why = u"%1 is no serial device: choose Gateway for an address."_s.arg(line.target);
            return std::nullopt;
        }
        if (const std::optional<QString> problem = port_problem(line.target)) {
            *why = *problem;
            return std::nullopt;
        }
        return line;
    }
    if (gateway_->isChecked()) {
        line.kind = PortLine::Kind::Gateway;
        line.target = address_->text().trimmed();
        // For text that is not an address, port_problem's own reason is given when it has one,
        // otherwise the general message that names the text.
        if (!is_network_address(line.target)) {
            *why = line.target.isEmpty()
                ? u"Write the gateway's address: tcp://HOST:PORT or rfc2217://HOST:PORT."_s
                : port_problem(line.target)
                      .value_or(u"%1 is no gateway's address: write tcp://HOST:PORT or "
                                u"rfc2217://HOST:PORT."_s.arg(line.target));
            return std::nullopt;
        }
        // An address that parses is still checked by port_problem before the line is accepted.
        if (const std::optional<QString> problem = port_problem(line.target)) {
            *why = *problem;
            return std::nullopt;
        }
        return line;
    }
    line.kind = PortLine::Kind::Room;
    const QString path = QDir::fromNativeSeparators(rooms_file_->text().trimmed());
    if (path.isEmpty()) {
        *why = u"Choose a ports file, then a room of it."_s;
        return std::nullopt;
    }
    // The file is kept as an absolute path, so the remembered line does not depend on the working
    // folder of a later run.
    line.rooms_file = QFileInfo(path).absoluteFilePath();
    line.target = rooms_->currentData().toString();
    if (line.target.isEmpty()) {
        *why = u"Choose a room of %1."_s.arg(QDir::toNativeSeparators(line.rooms_file));
        return std::nullopt;
    }
    return line;
}

void LineDialog::accept()
{
    // A path typed and accepted with Enter or the button may not have been read yet, which would
    // leave the room list empty; it is read now so that read_choice can find the room.
    if (room_->isChecked() && rooms_->count() == 0)
        load_rooms();
    QString why;
    const std::optional<PortLine> line = read_choice(&why);
    if (!line) {
        show_problem(why);
        return;
    }
    chosen_ = *line;
    // Stopped so that no poll rebuilds the device list after the line is chosen.
    poll_->stop();
    QDialog::accept();
}
