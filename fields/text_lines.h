#pragma once

#include <QString>

#include <optional>

// What every text file the user writes by hand shares (profiles, ports files, the window's
// remembered lines): "#" comments and the refusal of control bytes.
namespace fields {

// The first control byte (below 0x20 other than a tab, or 0x7F) in text, written \xHH; none
// when there is none.
std::optional<QString> control_byte(const QString &text);

// A line without its comment: "#" at the start or after a space or tab begins one. The rest is
// trimmed.
QString without_comment(const QString &line);

// Reads a file the user writes by hand, whole, as UTF-8. False with the reason, the file named
// first, when it is not a regular file, cannot be read, or holds more than most bytes (then the
// reason is too_long, such as "longer than 64 KiB").
bool read_text_file(
    const QString &path, qint64 most, const QString &too_long, QString *text, QString *error);

} // namespace fields
