/*
 * Keeps the places of filed MIME parts in one growing list and ties each to its catalogue entry by
 * a number counted from 1, so that 0 can mean no place.
 */
#include "mime/place.h"

#include <vector>

namespace {

std::vector<MimePlace> g_places;

}  // namespace

void mime_catalog_add(const char* input_name, std::string_view target_name, uint16_t total, uint16_t part,
                      const std::string* input_dir, FormatIndex format, const MessagePlace* message,
                      const MimePlace& place) {
    g_places.push_back(place);
    const FormatPlace kept{static_cast<uint32_t>(g_places.size()), (place.flags & MIME_PARTIAL) == 0};
    catalog_add(input_name, target_name, total, part, input_dir, format, message, &kept);
}

const MimePlace* mime_place(const CatalogNode& part) {
    const uint32_t number = catalog_place(part);
    // The pointer holds until the next mime_catalog_add, which may move the list.
    return number != 0 ? &g_places[number - 1] : nullptr;
}
