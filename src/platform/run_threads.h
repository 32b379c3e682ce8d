// How many threads a run uses: worked out once, at the run's first ask, from
// ZEMA_THREADS, the cores this process may run on and the files it may open.
#pragma once

/// The threads a run may use: ZEMA_THREADS when set (1 to 64), else the cores
/// this process may run on, at most 4 (more did not help); 1 when fewer than
/// 256 files may be open at once. With 1 there is no worker. Worked out anew
/// at every call.
unsigned read_ahead_threads();

/// The threads of this run: read_ahead_threads() as it was at the first call,
/// or at the first since run_threads_forget.
unsigned run_threads();

/// Lets the next run_threads work the count out anew (the read-ahead's stop:
/// the next plan may belong to another run, as in the unit tests).
void run_threads_forget();
