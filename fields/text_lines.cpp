/*
 * Checks shared by the files users write by hand: it finds the first control character, strips "#"
 * comments, and reads a whole file under a byte cap.
 */
#include "fields/text_lines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fields {

std::optional<QString> control_byte(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tab is the only character below 0x20 allowed. For a carriage return u is 13: number
        // gives "d", toUpper gives "D", padding gives "0D", so the result is \x0D.
        if ((u < 0x20 && u != u'\t') || u == 0x7F)
            return QStringLiteral("\\x")
                + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return std::nullopt;
}

QString without_comment(const QString &line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A "#" glued to a word, as in "a#b", stays in the text. Only one at the start or after a
        // space or tab cuts the line there.
        if (line.at(i) == QLatin1Char('#')
            && (i == 0 || line.at(i - 1) == QLatin1Char(' ')
                || line.at(i - 1) == QLatin1Char('\t')))
            return line.left(i).trimmed();
    }
    return line.trimmed();
}

bool read_text_file(
    const QString &path, qint64 most, const QString &too_long, QString *text, QString *error)
{
    const QString name = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(name);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(name, file.errorString());
        return false;
    }
    // Reading one byte past most tells a file of exactly most bytes from a longer one without
    // reading the rest.
    const QByteArray bytes = file.read(most + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(name, file.errorString());
        return false;
    }
    if (bytes.size() > most) {
        *error = QStringLiteral("%1: %2").arg(name, too_long);
        return false;
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

} // namespace fields
