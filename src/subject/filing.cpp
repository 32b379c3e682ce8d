#include "subject/filing.h"

#include "console/messages.h"
#include "subject/subject_line.h"

SubjectParts read_subject_parts(Stream& article) {
    SubjectParts s;
    s.numbered = analyse_subject(article, s.target, s.total, s.part) == 0;
    if (!s.numbered) {
        s.total = 1;
        s.part = 1;
    }
    return s;
}

void file_by_subject(const char* input_name, const std::string* input_dir, const MessagePlace* message,
                     const SubjectParts& subject, FormatIndex format, const char* kind) {
    if (subject.numbered) {
        show_message_keeping_lf(2, START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part %u of %u%s.", input_name,
                                subject.target.c_str(), subject.part, subject.total, kind);
    } else {
        show_message(START_OVERWRITE, END_LINE, 0, "Cannot find the part number from \"%s\".  Assuming one-part file.",
                     input_name);
        show_message_keeping_lf(2, START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part 1 of 1 assumed%s.",
                                input_name, subject.target.c_str(), kind);
    }
    catalog_add(input_name, subject.target, subject.total, subject.part, input_dir, format, message);
}
