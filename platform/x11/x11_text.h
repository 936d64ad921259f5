// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

// Text properties of X11 windows (titles) turned into UTF-8, without an X server: the
// bytes and their property type in, valid UTF-8 out, whatever the process locale is.
namespace platform {

// The property types that carry a window title.
enum class TextType {
    String,       // STRING: Latin-1 by the conventions, yet often UTF-8 in practice
    Utf8String,   // UTF8_STRING
    CompoundText, // COMPOUND_TEXT: ISO 2022 switches between character sets
};

// The text in UTF-8; whatever cannot be decoded becomes U+FFFD. cutShort says the bytes
// stop where the read stopped rather than where the text ends, so a character or switch
// left incomplete at the end is dropped instead of being taken for an error.
std::string textToUtf8(TextType type, std::string_view bytes, bool cutShort = false);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF); with cutShort an incomplete character at the very end is allowed.
bool isValidUtf8(std::string_view bytes, bool cutShort = false);

} // namespace platform
