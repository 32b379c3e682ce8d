// zema: rebuilds the files that saved news and mail articles carry, encoded and split over many articles.
#include <new>

#include "console/messages.h"
#include "output/output_file.h"
#include "platform/create_ahead.h"
#include "platform/keyboard.h"
#include "platform/read_ahead.h"
#include "platform/run_end.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "run/run_frame.h"

int main(int argc, char** argv) {
    screen_setup();
    signals_catch();
    if (run_threads() > 1) create_ahead_reserve();
    int code;
    try {
        code = run_zema(argc, argv);
    } catch (const RunEnd& end) {
        code = end.code;
    } catch (const std::bad_alloc&) {
        show_message(START_FRESH, END_LINE, 1, "Error allocating memory!  Aborted!!");
        code = 1;
    }
    // A run that ended early, after its message: nothing it made ahead or
    // left unfinished stays, then the report keeps what the disk takes.
    read_ahead_stop();
    create_ahead_stop();
    remove_unfinished_outputs();
    stream_close(g_in);
    close_report();
    keyboard_restore();
    screen_flush();
    return code;
}
