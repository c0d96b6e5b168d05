#pragma once

#include <QByteArray>

#include <string>

// Bytes as the tests' tables write them: \xHH for any byte, the rest as it stands.
inline std::string unescaped(const QByteArray &text)
{
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(text.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}
