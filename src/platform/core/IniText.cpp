#include "platform/core/IniText.h"

#include <QStringList>

namespace {
const char hexDigits[] = "0123456789ABCDEF";

void appendHex(QByteArray& out, uint value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hexDigits[(value >> shift) & 0xF];
}

// Letters, digits and "_-." stay; '/' separates groups (written '\'); every
// other character is %XX or %UXXXX, which QSettings decodes again.
QByteArray escapedKey(const QString& key)
{
    QByteArray out;
    for (const QChar c : key) {
        const uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            appendHex(out, ch, 2);
        } else {
            out += "%U";
            appendHex(out, ch, 4);
        }
    }
    return out;
}

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// One value. Control characters become escapes; a hex digit right after a
// \x escape is escaped too, since the reader would take it as part of the
// number. Text is UTF-8; a byte array keeps every byte (\xHH above 0x7E).
QByteArray escapedValue(const QString& text, bool bytes)
{
    QByteArray out;
    bool quote = false;
    bool afterHexEscape = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint ch = text[i].unicode();
        if (!bytes && ch >= 0x80) {
            // A whole run at once, so a character outside the BMP (two
            // UTF-16 units) becomes one UTF-8 sequence.
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            out += QStringView(text).sliced(i, end - i).toUtf8();
            afterHexEscape = false;
            i = end - 1;
            continue;
        }
        if (ch == ';' || ch == ',' || ch == '=')
            quote = true;
        if (afterHexEscape && isHexDigit(ch)) {
            out += "\\x";
            appendHex(out, ch, 2);
            continue;
        }
        afterHexEscape = false;
        switch (ch) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch < 0x20 || ch > 0x7E) {
                out += "\\x";
                appendHex(out, ch, 2);
                afterHexEscape = true;
            } else {
                out += char(ch);
            }
        }
    }
    // Unquoted, the reader would drop outer spaces and split at commas.
    if (quote || text.startsWith(u' ') || text.endsWith(u' '))
        return '"' + out + '"';
    return out;
}

QByteArray textValue(const QString& text)
{
    // A leading '@' marks a typed value ("@ByteArray(...)"); doubled it is text.
    return escapedValue(text.startsWith(u'@') ? u'@' + text : text, false);
}

QByteArray valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return "@ByteArray(" + escapedValue(QString::fromLatin1(value.toByteArray()), true) + ')';
    case QMetaType::QStringList: {
        QByteArrayList items;
        for (const QString& item : value.toStringList())
            items += textValue(item);
        return items.join(", ");
    }
    default:
        return textValue(value.toString());
    }
}
}  // namespace

QByteArray iniText(const QMap<QString, QVariant>& values)
{
    // Keys without a section first, under [General], as QSettings does.
    QMap<QString, QByteArray> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
        sections[section] += escapedKey(key) + '=' + valueText(it.value()) + '\n';
    }
    QByteArray out;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + (it.key().isEmpty() ? QByteArray("General") : escapedKey(it.key())) + "]\n" + it.value();
    }
    return out;
}
