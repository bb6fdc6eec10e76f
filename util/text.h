// How the companion shows the names (file and folder paths) and tokens it
// prints: as text on a terminal, in JSON and in CSV.
//
// Names and tokens are byte strings. They are read as UTF-8 where they are
// well-formed UTF-8, and every other byte as the Windows-1252 character it
// stands for, the code page the tool's tokens are held in, so that what is
// shown is always well-formed UTF-8. Control characters never reach the
// output as they are: C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080
// to U+009F, whether written in UTF-8 or as one of the bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D that Windows-1252 maps to them). A terminal would act
// on them: move the cursor, clear the screen, forge a line of the report.
#pragma once

#include <string>

namespace util {

// The characters text stands for, as UTF-16 (see above).
std::u16string textCharacters(const std::string& text);

// Whether c is a C0 control, DEL or a C1 control.
bool isControlCharacter(char16_t c);

// UTF-16 text, every unit of it well-formed, as UTF-8.
std::string utf8Of(const std::u16string& text);

// A name or token for a line of text: UTF-8, each control character shown
// as '?'. Applied to its own result it changes nothing.
std::string displayText(const std::string& text);

// A token for a line of text: displayText between double quotes, with '"'
// and '\' escaped by a backslash as in JSON, so that where a token begins
// and ends, blanks and all, can be seen.
std::string quotedToken(const std::string& text);

// UTF-8 text followed by blanks up to width characters, for a column of a
// report (printf's widths count bytes, which would shift the columns after
// a token of characters beyond ASCII).
std::string padded(const std::string& text, size_t width);

// A field of a CSV row (RFC 4180): displayText, between double quotes with
// each '"' doubled when it holds a comma or a quote. CSV has no escapes, and
// readers take a control character in a quoted field as it is (a line end
// starts a new record for many), so a control character is written as '?',
// as on a terminal; the field never holds a line end.
std::string csvField(const std::string& text);

}  // namespace util
