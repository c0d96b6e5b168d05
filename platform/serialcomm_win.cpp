// Plain Win32, no Qt: it must stay buildable by a MinGW cross compiler on its own.
#include "platform/serialcomm_win.h"

#include <windows.h>

#include <vector>

namespace platform {

std::string serialCommText()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};

    DWORD valueCount = 0;
    DWORD maxNameLength = 0;
    DWORD maxDataBytes = 0;
    std::string text;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &maxNameLength,
                         &maxDataBytes, nullptr, nullptr)
        == ERROR_SUCCESS) {
        // The reported maximum leaves out the terminating null, which RegEnumValueW needs room
        // for.
        std::vector<wchar_t> name(maxNameLength + 1);
        std::vector<BYTE> data(maxDataBytes + sizeof(wchar_t));
        bool first = true;
        for (DWORD index = 0; index < valueCount; ++index) {
            // Both lengths go in as capacity and come back as the size read, so they are reset for
            // each value.
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD dataBytes = static_cast<DWORD>(data.size() - sizeof(wchar_t));
            DWORD type = 0;
            if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataBytes)
                    != ERROR_SUCCESS
                || type != REG_SZ)
                continue;
            const auto *port = reinterpret_cast<const wchar_t *>(data.data());
            int characters = static_cast<int>(dataBytes / sizeof(wchar_t));
            // The byte count includes any stored terminator, and a registry string may have none.
            // "COM3" with one null is 10 bytes, 5 characters, trimmed to 4.
            while (characters > 0 && port[characters - 1] == L'\0')
                --characters;
            // The first call only measures. Since the length is passed explicitly, no terminator
            // is counted or written, and utf8 gets exactly the converted bytes.
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, port, characters, nullptr, 0, nullptr, nullptr);
            std::string utf8(static_cast<std::size_t>(bytes), '\0');
            WideCharToMultiByte(CP_UTF8, 0, port, characters, utf8.data(), bytes, nullptr, nullptr);
            if (!first)
                text += ',';
            text += utf8;
            // Cleared only once a value is appended, so skipped ones leave no stray comma.
            first = false;
        }
    }
    RegCloseKey(key);
    return text;
}

} // namespace platform
