// The line that tells what a target's parts are when they do not add up:
// which numbers were found of which total, and which are missing, repeated
// or announce another total.
#pragma once

#include <cstdint>
#include <span>
#include <string>

/// One part entry's number and the total it announces.
struct PartNumbers {
    uint16_t number;
    uint16_t total;
};

/// "  Parts found: LIST of TOTAL", then "; missing LIST", "; repeated LIST"
/// and "; announced totals LIST" where they apply, and "."; TOTAL is the
/// first part's total.
std::string parts_found_line(std::span<const PartNumbers> parts);
