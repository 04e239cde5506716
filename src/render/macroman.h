// Text encodings of classic Macintosh fonts: MacRoman, and the Symbol and Zapf Dingbats fonts'
// own encodings, decoded to Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zed::render {

// Which table decodes a font's bytes.
enum class TextEncoding : uint8_t { kMacRoman, kSymbol, kDingbats };

// Every byte has a character: bytes below 0x80 are ASCII (controls included), 0xF0 is the
// Apple logo in the private use area (U+F8FF).
[[nodiscard]] char32_t macRomanToUnicode(uint8_t byte);

// The Symbol font: Greek letters on the Latin keys, mathematical signs and bracket pieces.
// Bytes the font leaves empty decode as MacRoman.
[[nodiscard]] char32_t symbolToUnicode(uint8_t byte);

// The Zapf Dingbats font: the Unicode Dingbats block and its neighbours. Empty bytes decode
// as MacRoman.
[[nodiscard]] char32_t dingbatsToUnicode(uint8_t byte);

[[nodiscard]] char32_t decodeByte(TextEncoding encoding, uint8_t byte);

// Appends the UTF-8 form of one code point (U+0000 to U+10FFFF) to out.
void appendUtf8(std::string &out, char32_t code);

[[nodiscard]] std::string macRomanToUtf8(const uint8_t *text, size_t count,
                                         TextEncoding encoding = TextEncoding::kMacRoman);

}  // namespace zed::render
