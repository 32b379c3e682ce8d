// The part catalogue: every analysed article filed as one part of one target,
// targets in byte order of their names, parts of a target in part order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Which engine decodes a target: chosen when its first article is filed.
enum class CatalogEngine : uint8_t { Uuencode, Yenc };

/// A part entry: one analysed article.
struct CatalogNode {
    const char* input_name = "";             ///< the input's file name, kept for the whole run
    CatalogNode* next_part = nullptr;        ///< the next part entry, null after the last
    const std::string* input_dir = nullptr;  ///< directory prefix of the input (empty or ending in '/'); null: none
    uint16_t part_total = 0;                 ///< the total the article announces
    uint16_t part_number = 0;                ///< the article's part number
    CatalogEngine engine = CatalogEngine::Uuencode;  ///< its target's engine, kept where the entry has room to spare
};

/// A target entry: one file to be rebuilt, with its part entries.
struct CatalogTarget {
    const char* target_name = "";          ///< the target name
    CatalogTarget* next_target = nullptr;  ///< the next target, null after the last
    CatalogNode* next_part = nullptr;      ///< the first part entry
};

/// The engine that decodes `target`; every one of its parts has it.
inline CatalogEngine catalog_engine(const CatalogTarget& target) { return target.next_part->engine; }

/// The first target entry, null while the catalogue is empty. Its order holds
/// once catalog_finish has run.
extern CatalogTarget* g_catalog;

/// Files the input as part `part` of `total` under the target of `engine`
/// named `target_name` (targets of two engines never share an entry), before
/// that target's parts numbered >= `part`. `input_name` and `input_dir` must
/// live for the whole run. Returns 0.
uint16_t catalog_add(const char* input_name, std::string_view target_name, uint16_t total, uint16_t part,
                     const std::string* input_dir = nullptr, CatalogEngine engine = CatalogEngine::Uuencode);

/// Puts the targets in name order (of equal names the uuencoded one first) and
/// every target's parts in part order; call after the last catalog_add,
/// before the catalogue is read.
void catalog_finish();

/// Empties the catalogue. Entries already handed out stay valid.
void catalog_clear();

/// The path of a part's input: its directory and its name.
std::string input_path(const CatalogNode& part);
