// The reviews of how the selection sets are kept: the stuck path's route,
// the order of conf_unsat_vars and the tie counts, each weighed from what
// it cost and saved since the last review.
#include <algorithm>

#include "indexed_sets.h"
#include "state.h"
#include "tie_counts.h"

namespace quern {

namespace {

// Keeps the tie counts while the ties they spared placing since the last
// review outweigh their upkeep, which every flip pays: at least
// tie_savings_per_step per step of the period. Counts dropped for want of
// use are not started again for a number of reviews that doubles with
// every such drop (up to max_tie_counts_pause), and is reset by counts
// that pay.
const long long tie_savings_per_step = 16;
const int max_tie_counts_pause = 64;

void review_tie_counts() {
    if (ties_tracked) {
        if (tracked_tie_savings < tie_savings_per_step * review_period) {
            untrack_ties();
            tie_counts_backoff = tie_counts_backoff == 0 ? 1 : std::min(2 * tie_counts_backoff, max_tie_counts_pause);
            tie_counts_paused = tie_counts_backoff;
        } else {
            tie_counts_backoff = 0;
        }
    } else if (tie_counts_paused > 0) {
        --tie_counts_paused;
    }
    tracked_tie_savings = 0;
}

// Keeps conf_unsat_vars ordered or not, whichever cost less over the last
// steps: the scans of the set at the stuck steps, against sifts (or moves
// between score buckets) for the literals of turned or raised clauses whose
// variables are members. A scan reads its entries in a row, a sift jumps;
// yet the heap pays once the scans read some 8 entries per such literal (an
// instance at 17 runs a third fewer instructions and some 7 % less time
// with it), and stops paying below about 4. A move between buckets costs a
// few stores: they pay from about 2 entries per literal (frb25-13-1, at
// 2.1, runs a fifth faster with them) and stop paying below about 1.
const double start_heap_share = 8, stop_heap_share = 4;
const double start_buckets_share = 2, stop_buckets_share = 1;
const double top_bucket_reads_per_literal = 4.5;

void review_conf_unsat_order() {
    const double scanned = double(stuck_scan_length);
    const double turned = double(turned_literals);
    // The heap's upkeep is some 4.5 scan entries per turned literal more than
    // the buckets' (the thresholds above): top buckets that read more than
    // that at the stuck steps cost more than the heap would.
    if (conf_unsat_bucketed && !buckets_by_sscore &&
        double(bucket_scan_length) > top_bucket_reads_per_literal * turned) {
        // Unordered again: the next reviews weigh the heap against scans.
        search_stats.buckets_declined++;
        hscore_buckets_declined = true;
        order_conf_unsat_vars(false);
        return;
    }
    const double start = buckets_wanted() ? start_buckets_share : start_heap_share;
    const double stop = buckets_wanted() ? stop_buckets_share : stop_heap_share;
    if (!conf_unsat_ordered && scanned > start * turned)
        order_conf_unsat_vars(true);
    else if (conf_unsat_ordered && scanned < stop * turned)
        order_conf_unsat_vars(false);
    else if (conf_unsat_ordered && !conf_unsat_bucketed && buckets_wanted())
        order_conf_unsat_vars(true);  // the buckets again, about the keys of now
}

// Keeps the stuck sets or walks, whichever cost less over the last steps:
// the walks read stuck_walk_length literals; the sets cost flips and
// weight updates their upkeep, counted by the literals of turned or raised
// clauses, and save the walk's reading. Hysteresis keeps a route through
// small changes of the mix: the sets stay until the walks would cost less
// than keep_sets_share of their upkeep, and start again only once the
// walks cost start_sets_share of it.
const double walk_literal_cost = 1.0;
const double upkeep_literal_cost = 4.0;
const double keep_sets_share = 0.8;
const double start_sets_share = 1.25;

void review_stuck_route() {
    bool keep_sets = stuck_route == route_always_sets;
    if (stuck_route == route_by_cost) {
        const double walk = walk_literal_cost * double(stuck_walk_length);
        const double upkeep = upkeep_literal_cost * double(turned_literals);
        keep_sets = stuck_sets_live ? walk > keep_sets_share * upkeep : walk > start_sets_share * upkeep;
    }
    if (keep_sets != stuck_sets_live) {
        if (keep_sets)
            start_stuck_sets();
        else
            stop_stuck_sets();
    }
    stuck_walk_length = 0;
    stuck_step_count = 0;
}

}  // namespace

void review_selection_sets() {
    review_stuck_route();
    if (stuck_sets_live) review_conf_unsat_order();
    review_tie_counts();
    turned_literals = 0;
    stuck_scan_length = 0;
    bucket_scan_length = 0;
    bucket_moves = 0;
}

}  // namespace quern
