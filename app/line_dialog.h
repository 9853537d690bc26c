#pragma once

#include "link/adapter_identity.h"
#include "link/port_lines.h"
#include "link/port_names.h"

#include <QDialog>

class Prompts;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// "Line of COMn:": points one entry of the COM list at a serial device (the adapters plugged in
// now, by their /dev/serial/by-id names), a gateway (tcp:// or rfc2217://HOST:PORT), a room of a
// ports file, or back to the automatic rule. Every control has a mnemonic and the dialog works
// with the keyboard alone. While it shows, the system's adapters are asked again each second, so
// one plugged in meanwhile is offered. Accepting checks the choice first and stays open, saying
// why, when it cannot be opened (an address that does not parse, a room not in the file).
class LineDialog : public QDialog
{
    Q_OBJECT
public:
    // current: the line remembered for the entry now; environment: KZ_ORBA_COMn, empty when unset.
    LineDialog(int port_no, const PortLine &current, const QString &environment, Prompts &prompts,
        QWidget *parent = nullptr);

    int port_no() const { return port_no_; }
    // The line chosen; valid once the dialog is accepted.
    PortLine line() const { return chosen_; }

    // The adapters offered now, as "by-id name  (device)" or the device alone.
    QStringList devices_offered() const;
    // Asks the system for its adapters again (the timer's work).
    void refresh_devices();
    // Where the adapters' identity links are read: the system's folder unless told otherwise.
    void set_adapter_folder(const QString &folder) { adapter_folder_ = folder; }
    // Reads the ports file named in the dialog and offers its rooms.
    void load_rooms();

    void accept() override;

private:
    void choose_rooms_file();
    void show_problem(const QString &text);
    std::optional<PortLine> read_choice(QString *why) const;

    int port_no_;
    Prompts &prompts_;
    PortLine chosen_;
    QButtonGroup *kinds_ = nullptr;
    QRadioButton *automatic_ = nullptr;
    QRadioButton *device_ = nullptr;
    QRadioButton *gateway_ = nullptr;
    QRadioButton *room_ = nullptr;
    QComboBox *devices_ = nullptr;
    QLineEdit *address_ = nullptr;
    QLineEdit *rooms_file_ = nullptr;
    QPushButton *browse_ = nullptr;
    QComboBox *rooms_ = nullptr;
    QLabel *problem_ = nullptr;
    QTimer *poll_ = nullptr;
    QString adapter_folder_ = QString::fromLatin1(adapter_id_folder);
    QList<AdapterIdentity> identities_;
    QList<ReportedPort> reported_;
};
