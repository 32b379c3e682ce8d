// What a format is to the rest of the run: its entry of the format list, made
// in the format's own folder, with its switch, how the analysis pass files its
// articles, how the decode pass decodes its targets, and how its text is found
// inside another format's bodies. The list itself is run/formats.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/flags.h"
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

/// Format::start_target for a decoder `D` that needs nothing of its target.
template <typename D>
std::unique_ptr<TargetDecoder> start_decoder(const CatalogTarget& /*target*/) {
    return std::make_unique<D>();
}

/// One text of a format inside another format's body, decoded as it comes:
/// whole, or a block at a time (the parts of a MIME message/partial are one stream).
struct TextDecoder {
    virtual ~TextDecoder() = default;
    TextDecoder() = default;
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    /// Decodes the next bytes of the text, which `text` reads (opened as the
    /// format reads); with `more` more of the text follows. Returns 0, or 1
    /// when the target failed (its message shown).
    virtual uint16_t take(Stream& text, bool more) = 0;
    /// True once it met the end of its file, or failed: it takes nothing more.
    virtual bool done() const = 0;
    /// True while it stands in the line that ends its file, which a take
    /// without `more` completes.
    virtual bool in_end_line() const { return false; }
    /// For a decoder that numbers its lines: `line` is the number of the line
    /// before the next one it takes.
    virtual void number_after(uint16_t /*line*/) {}
    /// After the text's last byte, once it met the end of its file: the
    /// file's own proof. Returns 0, or 1 when the target failed (its message shown).
    virtual uint16_t finish() { return 0; }
};

/// BodyText::start for a text decoder `D`.
template <typename D>
std::unique_ptr<TextDecoder> start_text_decoder() {
    return std::make_unique<D>();
}

/// How a format's text is found inside the body of another format's part (a
/// uuencoded or yEnc text inside a MIME part), and decoded there.
struct BodyText {
    /// True for a line (without its line end, before its first NUL) that begins such a text.
    bool (*begins)(std::string_view line) = nullptr;
    /// The name of the file that such a line (as it stands, NULs and all) begins.
    std::string (*name)(std::string_view line) = nullptr;
    /// True for a line (as `begins` reads it) that ends the file.
    bool (*ends)(std::string_view line) = nullptr;
    /// The decoder of one such text.
    std::unique_ptr<TextDecoder> (*start)() = nullptr;
    /// 0: the decoder takes the text in pieces of any size and keeps its own
    /// place inside a line. Otherwise it numbers the lines it reads and reads
    /// at most this many characters of a line at a time: it is handed whole
    /// lines, or a line too long to wait for in pieces of that size.
    size_t line_read = 0;
    /// A MIME body whose transfer encoding is x-uuencode is such a text from its top.
    bool x_uuencode = false;
};

/// One format: its entry of the format list.
struct Format {
    /// Its switch (a lower-case letter), which turns it on.
    char letter = 0;
    /// What its switch does, as the usage text says it.
    const char* usage = nullptr;
    /// It decodes without its switch (and files every article that no other
    /// format takes); the switch turns on what its own code reads of it.
    bool always_on = false;
    /// How its articles are opened for decoding: "rt" or "rb"; null: by the format.
    const char* read_mode = nullptr;
    /// Files `article` (read as bytes from its top) by its own headers, before
    /// its subject is read; null for a format filed by what its lines say.
    /// Returns 0 when it is filed (a target of this format for each file it
    /// carries), 1 when it is no article of this format.
    uint16_t (*file_by_headers)(const Article& article) = nullptr;
    /// True for a line (read as bytes, before its first NUL) where its data
    /// begins: a scan of an article from its top stops at the first such line
    /// of any format on.
    bool (*starts_data)(std::string_view line) = nullptr;
    /// Files `article`, whose scan stopped at `line` (empty: nothing stopped
    /// it), by what its subject gave. Returns 0, or 1 when the article is not
    /// of this format after all.
    uint16_t (*file_article)(const Article& article, const SubjectParts& subject, std::string_view line) = nullptr;
    /// True for a line (as starts_data reads it) that shows a message of a
    /// mailbox carries this format's data.
    bool (*carries_data)(std::string_view line) = nullptr;
    /// After the last article is filed and the catalogue is in order; null: nothing to do.
    void (*finish_analysis)() = nullptr;
    /// The state of one target of the format, before its first part.
    std::unique_ptr<TargetDecoder> (*start_target)(const CatalogTarget& target) = nullptr;
    /// One article may carry several targets of the format (the attachments
    /// of a mail): /d then waits for the article's last target.
    bool several_per_article = false;
    /// Its targets are named by the subject lines of their articles, not by a
    /// name in their data: the name is shown with its LF.
    bool named_by_subject = false;
    /// The name the output of a target will most likely be given, found in
    /// what was read of its first part (its bytes from the top); empty when
    /// none is found. Null: its outputs are never created ahead.
    std::string (*output_name)(std::string_view first_part) = nullptr;
    /// Before the analysis, while the run has no thread but its own: what the
    /// format sets up once for the run. Null: nothing.
    void (*start_run)() = nullptr;
    /// How its text is found inside another format's bodies; null: it is not looked for there.
    const BodyText* body_text = nullptr;
};

/// Every format, in the order of equal target names in the catalogue. The
/// first is always on and files every article that no other format takes.
std::span<const Format* const> formats();

/// Where `format` stands in formats(): the number its catalogue entries carry.
FormatIndex format_index(const Format& format);

/// The format at `index` of formats().
inline const Format& format_at(FormatIndex index) { return *formats()[index]; }

/// The format that decodes `target`.
inline const Format& format_of(const CatalogTarget& target) { return format_at(catalog_format(target)); }

/// The bit of the option flags that the switch of `format` sets.
inline uint64_t format_option(const Format& format) { return opt_format_switch(format.letter); }

/// True when the switches of this run turn `format` on.
inline bool format_active(const Format& format) { return format.always_on || (g_options & format_option(format)) != 0; }
