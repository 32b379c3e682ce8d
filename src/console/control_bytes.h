// Control bytes in texts from outside: the bytes a terminal acts on instead
// of showing them, with which a name or a line from an article could rewrite
// the screen or forge a report line. Besides 0 to 31 and 127 the C1 controls
// count, since an 8-bit terminal takes 0x9B as CSI: U+0080 to U+009F written
// in UTF-8, and each byte 0x80 to 0x9F that is no part of a well-formed UTF-8
// sequence. Names from articles have them replaced by '_', messages show them as '?'.
#pragma once

#include <cstddef>
#include <string_view>

/// The length of the well-formed UTF-8 sequence that `s` begins with (1 for
/// an ASCII byte), or 0 when it begins with none: Unicode's table of
/// well-formed byte sequences, so no overlong form, no surrogate and nothing
/// above U+10FFFF.
size_t utf8_sequence_length(std::string_view s);

/// What stands for a control byte, and which bytes count as one.
struct ControlMarks {
    char mark = '_';
    bool keep_tab = false;  // TAB is no control byte
    bool keep_lf = false;   // LF is no control byte
    bool utf8 = true;       // C1 controls as above; false: every byte 0x80 to 0x9F is one
};

/// Replaces, in place, each control byte of text[0, n) by `marks.mark`, and a
/// C1 control written in UTF-8 (two bytes) by one mark. Returns the new
/// length, never more than `n`. Eight plain ASCII bytes are passed over a step.
size_t mark_control_bytes(char* text, size_t n, const ControlMarks& marks);
