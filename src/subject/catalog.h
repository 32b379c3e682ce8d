// The part catalogue: every analysed article filed as one part of one target,
// targets in byte order of their names, parts of a target in part order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

/// A format by its place in the list of formats (format/format.h): the one
/// that decodes a target, chosen when its first article is filed.
using FormatIndex = uint8_t;

/// Where a message of a mailbox lies in its file.
struct MessagePlace {
    const char* file_name;  ///< the mailbox file's name, kept for the whole run
    uint64_t offset;        ///< where the message's "From " line begins
    uint64_t length;        ///< its bytes
};

/// What a format keeps of a part beside its entry: the number of its own
/// record of the part (from 1), and whether the part is a target of its own,
/// never joined with another target of the same name (one of many
/// attachments of a mail, say). Targets whose parts have places keep the
/// order they were filed in among targets of equal names and formats.
struct FormatPlace {
    uint32_t place = 0;
    bool own_target = false;
};

/// A part entry: one analysed article.
struct CatalogNode {
    const char* input_name = "";       ///< the input's name as shown (a message's: "box.mbox:17"), kept for the run
    CatalogNode* next_part = nullptr;  ///< the next part entry, null after the last
    uint32_t input_dir = 0;            ///< the input's directory, by its number in the catalogue
    uint32_t message = 0;      ///< a mailbox message: its place's number + 1 (with `placed`, of the place's); or 0
    uint16_t part_total = 0;   ///< the total the article announces
    uint16_t part_number = 0;  ///< the article's part number
    FormatIndex format = 0;    ///< its target's format, kept where the entry has room to spare
    bool placed = false;       ///< it has a format's place, which `message` then numbers
    const char* output_name = nullptr;  ///< the name its data gives the output, as the analysis found it; or null
};

/// A target entry: one file to be rebuilt, with its part entries.
struct CatalogTarget {
    const char* target_name = "";          ///< the target name
    CatalogTarget* next_target = nullptr;  ///< the next target, null after the last
    CatalogNode* next_part = nullptr;      ///< the first part entry
};

/// The format that decodes `target`; every one of its parts has it.
inline FormatIndex catalog_format(const CatalogTarget& target) { return target.next_part->format; }

/// The first target entry, null while the catalogue is empty. Its order holds
/// once catalog_finish has run.
extern CatalogTarget* g_catalog;

/// Files the input as part `part` of `total` under the target of `format`
/// named `target_name` (targets of two formats never share an entry), before
/// that target's parts numbered >= `part`; `message` tells where a message of
/// a mailbox lies, `place` what the format keeps of the part. `input_name`
/// and `input_dir` (null: none) must live for the whole run. Returns 0.
uint16_t catalog_add(const char* input_name, std::string_view target_name, uint16_t total, uint16_t part,
                     const std::string* input_dir = nullptr, FormatIndex format = 0,
                     const MessagePlace* message = nullptr, const FormatPlace* place = nullptr);

/// The part entry filed last; null while the catalogue is empty.
CatalogNode* catalog_last_part();

/// Puts the targets in name order (of equal names in the order of their
/// formats in the list) and every target's parts in part order;
/// call after the last catalog_add, before the catalogue is read.
void catalog_finish();

/// Takes the part entries `parts` out of the finished catalogue, and every
/// target left with none; the rest keep their order.
void catalog_take_out(const std::unordered_set<const CatalogNode*>& parts);

/// Empties the catalogue. Entries already handed out stay valid.
void catalog_clear();

/// The path of the file that holds a part's input: its directory and its name
/// (for a mailbox message, the mailbox file's).
std::string input_path(const CatalogNode& part);

/// The path of a part's input as messages show it: its directory and the
/// name it goes by ("in/box.mbox:17" for a mailbox message).
std::string input_shown(const CatalogNode& part);

/// Where a part's mailbox message lies; null for an article file.
const MessagePlace* catalog_message(const CatalogNode& part);

/// The number of the format's own record of the part; 0 when it has none.
uint32_t catalog_place(const CatalogNode& part);
