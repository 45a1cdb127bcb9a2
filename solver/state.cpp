// Definitions of the process-wide state declared in state.h.
#include "state.h"

int num_vars = 0;
int num_clauses = 0;
long long top_clause_weight = 0;
int problem_weighted = 1;
int probtype = 0;
long long total_soft_weight = 0;

packed_lit** clause_lit = nullptr;
int* clause_lit_count = nullptr;
long long* org_clause_weight = nullptr;
int* is_hard_clause = nullptr;

packed_occ** var_lit = nullptr;
int* var_lit_count = nullptr;
int** var_neighbor = nullptr;
int* var_neighbor_count = nullptr;

int* neighbor_flag = nullptr;
int* temp_lit = nullptr;

clause_record* clause_records = nullptr;
char* clause_hard = nullptr;
int* hardunsat_stack = nullptr;
int* index_in_hardunsat_stack = nullptr;
int hardunsat_stack_fill_pointer = 0;
int* softunsat_stack = nullptr;
int* index_in_softunsat_stack = nullptr;
int softunsat_stack_fill_pointer = 0;
int* large_weight_clauses = nullptr;
int large_weight_clauses_count = 0;

int* cur_soln = nullptr;
long long* hscore = nullptr;
long long* sscore = nullptr;
long long* time_stamp = nullptr;
int* conf_change = nullptr;
int* hard_cscc = nullptr;
int* goodvar_stack = nullptr;
int goodvar_stack_fill_pointer = 0;
int* already_in_goodvar_stack = nullptr;
int* index_in_goodvar_stack = nullptr;
int* goodvar_drop_positions = nullptr;
int* flip_scratch_vars = nullptr;
packed_occ* flip_scratch_clauses = nullptr;
char* flip_touched = nullptr;

falsified_summary* falsified = nullptr;
long long unsat_literal_total = 0;
int* conf_unsat_vars = nullptr;
int conf_unsat_vars_count = 0;
int* index_in_conf_unsat_vars = nullptr;
bool conf_unsat_ordered = false;
bool ties_tracked = false;
long long tracked_hscore = 0;
long long tracked_sscore = 0;
int tracked_tie_count = 0;
int* tie_slot = nullptr;
int* slot_ties = nullptr;
int* block_ties = nullptr;
int soft_slot_base = 0;
long long tracked_tie_savings = 0;
int tie_counts_paused = 0;
int tie_counts_backoff = 0;
long long turned_literals = 0;
long long stuck_scan_length = 0;
stuck_route_mode stuck_route = route_by_cost;
bool stuck_sets_live = true;
long long stuck_walk_length = 0;
long long stuck_step_count = 0;
int* greedy_candidates = nullptr;
int greedy_candidates_count = 0;
int* index_in_greedy_candidates = nullptr;

int hard_unsat_nb = 0;
long long soft_unsat_weight = 0;

float smooth_probability = 0.0f;
int large_clause_count_threshold = 0;
float pacprob = 0.0f;

int* best_array = nullptr;
int best_count = 0;
int* ccmpvars = nullptr;
int ccmpvars_count = 0;
search_statistics search_stats = {0, 0, 0, 0, 0, 0, 0};
int* already_in_ccmpvars = nullptr;
long long* tie_order = nullptr;
int* tie_mark = nullptr;

int max_tries = 1000;
unsigned int max_flips = 0;
unsigned int step = 0;
int hd_count_threshold = 0;
float rdprob = 0.0f;
float prob = 0.0f;

int* best_soln = nullptr;
int best_soln_feasible = 0;
int* unrecorded_flips = nullptr;
int unrecorded_flip_count = 0;
char* is_unrecorded_flip = nullptr;
long long opt_unsat_weight = 0;

struct tms start;
struct tms stop;
