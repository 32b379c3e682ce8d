#include "run/decode_pass.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/messages.h"
#include "console/open_guarded.h"
#include "console/prompts.h"
#include "format/format.h"
#include "mbox/mailbox.h"
#include "mbox/mbox.h"
#include "output/output_file.h"
#include "output/target_name.h"
#include "platform/create_ahead.h"
#include "platform/files.h"
#include "platform/read_ahead.h"
#include "platform/run_end.h"
#include "run/error_copy.h"
#include "run/options.h"
#include "run/run_state.h"
#include "subject/parts_found.h"

namespace {

// Fails the target for parts that do not add up, and says what its parts are.
void show_wrong_parts(const CatalogTarget& target) {
    show_error("**ERROR** Too many or too few parts than expected.");
    std::vector<PartNumbers> parts;
    for (const CatalogNode* part = target.next_part; part != nullptr; part = part->next_part)
        parts.push_back({part->part_number, part->part_total});
    show_message(START_FRESH, END_LINE, 1, "%s", parts_found_line(parts).c_str());
}

// Decodes the parts of one target in order, the first of them article
// `first_index` of the read-ahead plan, through the target's format; returns
// true when the target failed.
bool decode_target(const CatalogTarget& target, size_t first_index) {
    const Format& format = format_of(target);
    std::unique_ptr<TargetDecoder> decoder = format.start_target(target);
    const CatalogNode* first = target.next_part;
    uint16_t expected_total = first->part_total;
    auto last_part = static_cast<uint16_t>(first->part_number - 1);
    size_t index = first_index;
    for (const CatalogNode* part = first; part != nullptr; part = part->next_part, ++index) {
        show_message(START_OVERWRITE, END_OPEN, 1, "Decoding \"%s\" part %u of %u.", part->input_name,
                     part->part_number, part->part_total);
        if (part == first && !decoder->parts_known()) {
            show_wrong_parts(target);
            return true;
        }
        bool in_sequence =
            static_cast<uint16_t>(last_part + 1) == part->part_number && part->part_total == expected_total;
        if (!in_sequence) {
            if (part->part_number == last_part && (g_options & OPT_SMART) != 0) {
                before_asking();
                show_message_keeping_lf(format.named_by_subject ? 2 : 0, START_FRESH, END_OPEN, 0,
                                        "File \"%s\": \"%s\" part %u already processed.  Ignore (Yes/No)? ",
                                        part->input_name, target.target_name, last_part);
                if (read_answer("YN") == 'Y') continue;
            }
            show_wrong_parts(target);
            return true;
        }
        if (format.read_mode != nullptr) {
            if (open_article(index, input_shown(*part), format.read_mode, g_in) != 0) end_run(1);
            // A mailbox quotes "From " lines inside its messages: they are read
            // back unquoted, after the mailbox's own "From " line.
            if (catalog_message(*part) != nullptr) {
                stream_unquote(*g_in);
                skip_envelope(*g_in);
            }
        }
        const bool failed = decoder->decode(g_in.get(), *part) != 0;
        stream_close(g_in);
        if (failed) return true;
        last_part = part->part_number;
        poll_escape();
    }
    if (decoder->end_check() != 0) return true;
    if (last_part != expected_total) {
        show_wrong_parts(target);
        return true;
    }
    return decoder->finish() != 0;
}

void delete_input(const CatalogNode& part) {
    // A mailbox holds other messages too: it stays.
    if (catalog_message(part) != nullptr) return;
    std::string path = input_path(part);
    // After Yes at the Replace question the decoded file may stand where an article stood.
    if (std::any_of(g_target_files.begin(), g_target_files.end(),
                    [&path](const std::string& made) { return same_file(path, made); }))
        return;
    delete_file(path);
}

// The name the output of `target` is created ahead under: the one the
// analysis found in its first part, made safe as the engine makes it; empty
// for none.
std::string ahead_name(const CatalogTarget& target) {
    const char* found = target.next_part->output_name;
    return found != nullptr ? name_ahead(found) : std::string();
}

// The articles that carry targets of a format that puts several in one
// article (the attachments of a mail), by the path they are shown by: how
// many of their targets are still to come, and whether one of them failed.
struct Carried {
    uint32_t left = 0;
    bool failed = false;
};
std::unordered_map<std::string, Carried> g_carried;

void count_carried() {
    for (const CatalogTarget* target = g_catalog; target != nullptr; target = target->next_target)
        if (format_of(*target).several_per_article)
            for (const CatalogNode* part = target->next_part; part != nullptr; part = part->next_part)
                ++g_carried[input_shown(*part)].left;
}

// With /d, after `target`: deletes its articles once no target still to come
// carries them, when every target they carry succeeded.
void delete_after(const CatalogTarget& target, bool failed) {
    if (!format_of(target).several_per_article) {
        if (!failed) delete_inputs(target);
        return;
    }
    for (const CatalogNode* part = target.next_part; part != nullptr; part = part->next_part) {
        Carried& c = g_carried[input_shown(*part)];
        c.failed = c.failed || failed;
        if (--c.left == 0 && !c.failed) delete_input(*part);
    }
}

}  // namespace

uint16_t delete_inputs(const CatalogTarget& target) {
    for (const CatalogNode* part = target.next_part; part != nullptr; part = part->next_part) delete_input(*part);
    return 0;
}

void decode_pass() {
    // The workers read the parts ahead in the order the pass takes them.
    std::vector<const CatalogTarget*> targets;
    std::vector<size_t> firsts;  // the plan index of each target's first part
    std::vector<const CatalogNode*> plan;
    for (const CatalogTarget* target = g_catalog; target != nullptr; target = target->next_target) {
        targets.push_back(target);
        firsts.push_back(plan.size());
        for (const CatalogNode* part = target->next_part; part != nullptr; part = part->next_part) plan.push_back(part);
    }
    read_ahead_start(
        plan.size(),
        [&plan](size_t i) {
            const MessagePlace* message = catalog_message(*plan[i]);
            if (message == nullptr) return PlannedRead(input_path(*plan[i]));
            return PlannedRead(input_path(*plan[i]), message->offset, message->length);
        },
        ReadAmount::Whole);
    // The plan's names come from `targets`: it ends with them, however the pass ends.
    struct StopCreating {
        ~StopCreating() { create_ahead_stop(); }
    } stop_creating;
    if (run_threads() > 1) create_ahead_start(targets.size(), [&targets](size_t i) { return ahead_name(*targets[i]); });
    if ((g_options & OPT_DELETE_INPUTS) != 0) count_carried();
    for (size_t t = 0; t < targets.size(); ++t) {
        const CatalogTarget& target = *targets[t];
        start_target_files(t);
        bool target_failed = decode_target(target, firsts[t]);
        end_target_files(target_failed);
        create_ahead_release(t + 1);
        if (target_failed) {
            copy_to_error_dir(target, firsts[t]);
            ++failed_targets;
        }
        if ((g_options & OPT_DELETE_INPUTS) != 0) delete_after(target, target_failed);
        read_ahead_release(t + 1 < targets.size() ? firsts[t + 1] : plan.size());
    }
    read_ahead_start(0, nullptr, ReadAmount::Whole);
}
