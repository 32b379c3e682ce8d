// The part catalogue: every analysed article filed as one part of one target,
// targets in byte order of their names, parts of a target in part order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// A target entry (target_name set, next_part its first part) or a part entry (target_name empty).
struct CatalogNode {
    std::string input_name;              ///< part: the input's file name
    std::string target_name;             ///< target: the target name
    uint16_t part_total = 0;             ///< part: the total the article announces
    uint16_t part_number = 0;            ///< part: the article's part number
    CatalogNode* next_target = nullptr;  ///< target: the next target, null after the last
    CatalogNode* next_part = nullptr;    ///< the (next) part entry, null after the last
    std::string input_dir;               ///< part: directory prefix of the input, empty or ending in '/'
};

/// The first target entry, null while the catalogue is empty.
extern CatalogNode*& g_catalog;

/// Files the input as part `part` of `total` under `target_name`, before that target's parts numbered >= `part`;
/// returns 0.
uint16_t catalog_add(std::string_view input_name, std::string target_name, uint16_t total, uint16_t part,
                     std::string_view input_dir = {});

/// Empties the catalogue. Entries already handed out stay valid.
void catalog_clear();
