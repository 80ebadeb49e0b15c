#pragma once
// Byte-level text decoding for the files the program reads: strict UTF-8
// checking and the two single-byte code pages that survey files come in.
// Everything is returned as UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace karvel {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at `p` (1 to 4),
// or 0 when the bytes from `p` on do not start one.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end);

// Windows-1251 to UTF-8; nothing when a byte is one the code page leaves undefined.
std::optional<std::string> decode_windows_1251(std::string_view bytes);

// The Windows-1251 byte of one character, or -1 when the code page has none.
int windows_1251_byte(char32_t code_point);

// ISO 8859-1 to UTF-8; every byte is a character.
std::string decode_latin1(std::string_view bytes);

// UTF-8 as it stands, else Windows-1251, else ISO 8859-1.
std::string decode_survey_text(std::string_view bytes);

// Drops one leading UTF-8 byte-order mark.
std::string_view without_bom(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace karvel
