// UTF-8 and UTF-16 on Windows: vdarc keeps paths and arguments in UTF-8, as
// on Linux, and hands them to the system's wide functions (Windows files
// only).
#ifndef VARDECK_VDARC_VDARC_HOST_WIN32_H
#define VARDECK_VDARC_VDARC_HOST_WIN32_H

#include <string>

// UTF-8 to UTF-16 (the text comes from Utf8FromWide or from vdarc itself,
// so it is valid UTF-8).
std::wstring HostWidePath(const std::string& utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(const std::wstring& wide);

// UTF-16 to UTF-8; false when wide holds a lone surrogate (utf8 then holds
// the text with U+FFFD in its place, for a message).
bool Utf8FromWideStrict(const std::wstring& wide, std::string& utf8);

#endif
