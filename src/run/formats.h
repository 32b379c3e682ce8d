// The formats the run decodes, one entry per catalogue engine: what the
// analysis pass asks of an article to file it, and what the decode pass asks
// of a target's parts. The passes go through this table and name no format;
// a new format is a folder of its own and one entry here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "subject/catalog.h"
#include "subject/filing.h"

/// The article that the analysis pass is filing.
struct Article {
    const char* name;             ///< as it is shown and filed, kept for the whole run
    const std::string* dir;       ///< its directory prefix
    const MessagePlace* message;  ///< a message of a mailbox: where it lies; else null
    Stream& bytes;                ///< the article, opened once and rewound for every look at it
    bool name_kept = true;        ///< false: `name` is to be kept for the run once the article is filed
};

/// One target being decoded, made afresh for each target by its format.
struct TargetDecoder {
    virtual ~TargetDecoder() = default;
    TargetDecoder() = default;
    TargetDecoder(const TargetDecoder&) = delete;
    TargetDecoder& operator=(const TargetDecoder&) = delete;
    /// False when the target's parts cannot be put together at all, which
    /// fails it after its first status line, before anything is decoded.
    virtual bool parts_known() const { return true; }
    /// Decodes `part` from `input`, opened as the format reads (null for a
    /// format that opens its parts itself). Returns 0, or 1 when the target
    /// failed (its message shown).
    virtual uint16_t decode(Stream* input, const CatalogNode& part) = 0;
    /// After the last part, before the parts are counted against the total.
    /// Returns 0, or 1 when the target failed (its message shown).
    virtual uint16_t end_check() { return 0; }
    /// After the parts were counted right: the file's own proof. Returns 0,
    /// or 1 when the target failed (its message shown).
    virtual uint16_t finish() { return 0; }
};

/// One format.
struct Format {
    CatalogEngine engine;   ///< the engine of its targets
    uint32_t option;        ///< the switch that turns it on; 0 when it is always on
    const char* read_mode;  ///< how its articles are opened for decoding: "rt" or "rb"; null: by the format
    /// Files `article` (read as bytes from its top) by its own headers, before
    /// its subject is read; null for a format filed by what its lines say.
    /// Returns 0 when it is filed (a target of this format for each file it
    /// carries), 1 when it is no article of this format.
    uint16_t (*file_by_headers)(const Article& article);
    /// True for a line (read as bytes, before its first NUL) where its data
    /// begins: a scan of an article from its top stops at the first such line
    /// of any format on.
    bool (*starts_data)(std::string_view line);
    /// Files `article`, whose scan stopped at `line` (empty: nothing stopped
    /// it), by what its subject gave. Returns 0, or 1 when the article is not
    /// of this format after all.
    uint16_t (*file_article)(const Article& article, const SubjectParts& subject, std::string_view line);
    /// True for a line (as starts_data reads it) that shows a message of a
    /// mailbox carries this format's data.
    bool (*carries_data)(std::string_view line);
    /// After the last article is filed and the catalogue is in order; null: nothing to do.
    void (*finish_analysis)();
    /// The state of one target of the format, before its first part.
    std::unique_ptr<TargetDecoder> (*start_target)(const CatalogTarget& target);
    /// One article may carry several targets of the format (the attachments
    /// of a mail): /d then waits for the article's last target.
    bool several_per_article;
    /// The name the output of a target will most likely be given, found in
    /// what was read of its first part (its bytes from the top); empty when
    /// none is found. Null: its outputs are never created ahead.
    std::string (*output_name)(std::string_view first_part);
    /// Before the analysis, while the run has no thread but its own: what the
    /// format sets up once for the run. Null: nothing.
    void (*start_run)();
};

/// Every format, in the order of equal target names in the catalogue (its
/// engines' order). The first is always on and files every article that no
/// other format takes.
std::span<const Format> formats();

/// True when the switches of this run turn `format` on.
bool format_active(const Format& format);

/// The format of `engine`.
const Format& format_of(CatalogEngine engine);

/// Reads `article` as bytes from its top (a message's: from the line after
/// its "From " line) to its first line at which the data of a format that is
/// on begins, and returns that format with the line (before its first NUL)
/// in `line`; null at the article's end. Null at once, reading nothing, when
/// only the first format is on: it needs no scan.
const Format* find_data_start(const Article& article, std::string& line);

/// True when a line of `message` shows it carries the data of a format that
/// is on (CR LF, LF or a lone CR ends a line; a NUL ends what is judged).
bool carries_encoded_data(std::string_view message);

/// The same for the message that the raw stream `message` reads from its top;
/// with `skip_envelope` its first line, the mailbox's "From " line, is not judged.
/// When true, the stream stands at the start of the first line that shows it.
bool carries_encoded_data(Stream& message, bool skip_envelope);
