// Filing an article by its subject line: the part and total the subject
// names, or part 1 of 1 assumed with the line on the screen that says so,
// and the report line that records it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"
#include "subject/catalog.h"

/// What the subject line of an article gives.
struct SubjectParts {
    std::string target;     ///< the target name (a NONAME name when there is none)
    uint16_t total = 1;     ///< the total it names; 1 when it names none
    uint16_t part = 1;      ///< the part it names; 1 when it names none
    bool numbered = false;  ///< it names a part and a total
};

/// Analyses the subject line of the article that `article` reads from its top (as text).
SubjectParts read_subject_parts(Stream& article);

/// Files the article `input_name` (in `input_dir`; `message`: a mailbox's)
/// under the target of `format` that its subject names, with the report line
/// and, without a part number, the line that a one-part file is assumed;
/// `kind` stands before the report line's final '.' ("" or " (BinHex)").
void file_by_subject(const char* input_name, const std::string* input_dir, const MessagePlace* message,
                     const SubjectParts& subject, FormatIndex format, const char* kind);
