#pragma once

#include <QMap>
#include <QString>

// The line a COM entry is pointed at from the window, remembered per user beside the settings
// in a file of its own (com_lines.txt), one entry a line:
//   COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
//   COM2 = tcp://10.0.4.21:4001
//   COM3 = room room-204 in /home/ann/rooms.txt
// An entry without a line follows the automatic rule (see port_names.h). kz-orba-cli reads the
// same file from the same folder, so that "COM2" names the same line in both.

inline constexpr char port_lines_file_name[] = "com_lines.txt";

struct PortLine
{
    enum class Kind {
        Automatic, // no line remembered: the nth adapter, the ttyS fallback
        Device, // a serial device, best its /dev/serial/by-id name
        Gateway, // tcp://HOST:PORT or rfc2217://HOST:PORT
        Room, // a room of a ports file, looked up again at each use
    };
    Kind kind = Kind::Automatic;
    QString target; // the device, the gateway's address, or the room's name
    QString rooms_file; // Room: the ports file, an absolute path

    bool automatic() const { return kind == Kind::Automatic; }
    friend bool operator==(const PortLine &, const PortLine &) = default;
};

// The remembered lines by entry number (1 to 9); an entry not held is automatic.
using PortLines = QMap<int, PortLine>;

// A line as the file writes it after "COMn = ", and as people read it.
QString port_line_text(const PortLine &line);

// The file's text: a comment line, then one line per entry that has a line, in order, LF ends.
QString port_lines_text(const PortLines &lines);

// Reads the file's text. False with the first problem, naming its line, for a line that is not
// "COMn = LINE" with n 1 to 9, an entry given twice, a control byte, a gateway's address that
// cannot be meant, or a room line that is not "room NAME in FILE" with an absolute FILE.
bool parse_port_lines(const QString &text, PortLines *lines, QString *error);

// Reads the file at path: a missing file holds no lines. False with the problem, naming the file,
// for one that is not a regular file, cannot be read, is longer than 64 KiB or does not parse.
bool read_port_lines(const QString &path, PortLines *lines, QString *error);

// Replaces the file at path atomically (a temporary file renamed over it): a failure leaves the
// old file and gives the reason.
bool write_port_lines(const QString &path, const PortLines &lines, QString *error);

// The file both programs read, set once their folder is known (the window's config folder,
// kz-orba-cli's --config-dir or the same folder the window uses); empty: none, every entry
// automatic.
void set_port_lines_file(const QString &path);
QString port_lines_file();
