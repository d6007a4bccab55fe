#include "corvane/core/evaluation/clustering.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "corvane/core/evaluation/ranges.h"
#include "corvane/core/task_pool.h"

namespace corvane::core::detail {

namespace {

constexpr int MAX_ITERATIONS = 300;
constexpr std::size_t MAX_CLUSTERS = 255;
constexpr double RELATIVE_TOLERANCE = 1e-4;
// Below this many cells a restart is too cheap to be worth handing to another thread.
constexpr std::size_t PARALLEL_CELLS = 50'000;
// Rows are swept in blocks of this many, each block's sums kept apart and added in block order,
// so the result depends on the block size (fixed here) and never on how many threads ran them.
// A matrix of one block is summed row by row into the centres' sums, exactly as a serial sweep.
constexpr std::size_t BLOCK_ROWS = 16'384;
// Candidate rows are scattered through the block; their cache lines are asked for this many ahead.
constexpr std::size_t PREFETCH_AHEAD = 16;
// The bounds of concurrent restarts are held at once; past this they take turns.
constexpr std::size_t RESTART_STATE_BUDGET = 48u << 20;

// A small, fully specified generator so that results never depend on the standard library's
// distributions or on any shared random state.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    /// Uniform index in [0, count).
    std::size_t index(std::size_t count) {
        return std::min(count - 1, static_cast<std::size_t>(uniform() * static_cast<double>(count)));
    }

private:
    std::uint64_t state_;
};

std::uint64_t restart_seed(std::uint64_t seed, int restart) {
    Generator mixer(seed ^ (0xD1B54A32D192ED03ull * static_cast<std::uint64_t>(restart + 1)));
    return mixer.next();
}

// Squared distance over D columns (D = 0: the matrix's own column count, known only at run time).
template <std::size_t D>
double squared_distance(const double* a, const double* b, std::size_t cols) {
    const std::size_t count = D == 0 ? cols : D;
    double sum = 0.0;
    for (std::size_t col = 0; col < count; ++col) {
        double delta = a[col] - b[col];
        sum += delta * delta;
    }
    return sum;
}

// Two rows side by side, one in each lane of a vector of two doubles: the rows a pass measures are
// measured two at a time, with lane by lane the same operations one row alone would take, so every
// distance has exactly the bits squared_distance gives it.
using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));

inline Pair both(double value) { return Pair{value, value}; }

// A point spread for pairs of rows: each of its values in both lanes.
inline void spread(const double* point, std::size_t cols, Pair* out) {
    for (std::size_t col = 0; col < cols; ++col)
        out[col] = both(point[col]);
}

template <std::size_t D>
class RowPair {
public:
    RowPair(const double* first, const double* second, std::size_t cols) : first_(first), second_(second), cols_(cols) {
        if constexpr (D != 0)
            for (std::size_t col = 0; col < D; ++col)
                values_[col] = Pair{first[col], second[col]};
    }

    /// Both rows' squared distances to a spread point, each summed in column order.
    [[gnu::always_inline]] Pair squared_distances(const Pair* point) const {
        Pair sum = {};
        for (std::size_t col = 0; col < count(); ++col) {
            const Pair delta = value(col) - point[col];
            sum += delta * delta;
        }
        return sum;
    }

private:
    std::size_t count() const { return D == 0 ? cols_ : D; }
    Pair value(std::size_t col) const {
        if constexpr (D == 0)
            return Pair{first_[col], second_[col]};
        else
            return values_[col];
    }

    const double* first_;
    const double* second_;
    std::size_t cols_;
    std::array<Pair, D> values_;
};

// The lane-wise lesser of two pairs, the first on a tie, as std::min(first, second) takes it.
inline Pair lesser(Pair first, Pair second) { return second < first ? second : first; }

// The nearest and second-nearest of some centres, as squared distances.
struct Leader {
    double nearest;
    double second;
    std::size_t number;
};

// Centres taken in number order, a later one leading only when strictly nearer: the lowest number
// wins a tie. Every step is a selection in each lane, without a branch, since for the rows the
// bounds could not settle which centre wins is a coin toss.
struct PairLeaders {
    Pair nearest;
    Pair second;
    PairMask number;

    void take(Pair distance, std::int64_t cluster) {
        const PairMask later = distance < nearest;
        second = later ? nearest : lesser(second, distance);
        nearest = later ? distance : nearest;
        number = later ? PairMask{cluster, cluster} : number;
    }
    Leader lane(int index) const {
        return {nearest[index], second[index], static_cast<std::size_t>(number[index])};
    }
};

// Candidates a seeding step weighs at once: 2 + ln k, so 7 for the most centres.
constexpr std::size_t MAX_TRIALS = 8;

struct Run {
    std::vector<std::uint8_t> labels;  // k never exceeds MAX_CLUSTERS
    double inertia = std::numeric_limits<double>::infinity();
};

// Where a block's rows are summed: straight into the centres' sums when the matrix is one block,
// otherwise into the block's own delta, added to the sums after the sweep in block order.
struct SumTarget {
    double* sums;
    std::int64_t* counts;
};

struct BlockState {
    std::vector<double> sums;
    std::vector<std::int64_t> counts;
    std::size_t moves = 0;
    double total = 0.0;
    std::array<double, MAX_TRIALS> potentials{};
};

// A row's bounds are kept as two floats, each taken against its centre's running movement when
// they were exact: the upper bound less what the centre had moved until then, and the upper bound
// less the lower one less what the centre and the others had moved. A sweep then compares each
// with one threshold per centre, made of the running movements now, without writing to the row
// and without knowing when its bounds were exact. Most rows are settled in most sweeps, so a sweep
// reads nine bytes a row for them: at a million rows, memory traffic is much of what a sweep costs.

// A float above (or below) a value made of terms whose magnitudes sum to scale: the margin outweighs
// both the double arithmetic that made the value and the float's own rounding, whatever its sign.
float bound_above(double value, double scale) { return static_cast<float>(value + scale * 0x1p-22); }
float threshold_below(double value, double scale) { return static_cast<float>(value - scale * 0x1p-22); }

// Running movements lose a little to rounding as they are summed; this much of them is added to
// every widening so that a bound is never tighter than the truth.
constexpr double DRIFT_SLACK = 1e-12;

// One k-means run: k-means++ seeding, then Lloyd iterations accelerated with Hamerly's bounds
// (an upper bound on each row's distance to its own centre and a lower bound on the distance to
// any other), which give the same assignments as plain Lloyd while skipping most distance work.
// Each sweep over the rows runs block by block on the process-wide pool.
template <std::size_t D>
class Restart {
public:
    Restart(const FeatureMatrix& matrix, int k, double tolerance)
        : matrix_(matrix), rows_(matrix.rows), cols_(matrix.cols), k_(static_cast<std::size_t>(k)),
          tolerance_(tolerance), block_count_((rows_ + BLOCK_ROWS - 1) / BLOCK_ROWS), centres_(k_ * cols_),
          sums_(k_ * cols_), counts_(k_), moved_(k_), climb_(k_), fall_(k_), settle_upper_(k_), settle_gap_(k_),
          words_(rows_), labels_(rows_, 0), blocks_(block_count_), centre_pairs_(k_ * cols_) {
        for (BlockState& block : blocks_) {
            block.sums.resize(k_ * cols_);
            block.counts.resize(k_);
        }
    }

    Run run(Generator& generator) {
        seed_centres(generator);
        assign_all();
        for (int iteration = 0; iteration < MAX_ITERATIONS; ++iteration) {
            double shift = move_centres();
            std::size_t changed = assign_bounded();
            if (changed == 0 || shift <= tolerance_)
                break;
        }
        return {labels_, inertia()};
    }

private:
    using Label = std::uint8_t;

    const double* row(std::size_t index) const { return matrix_.values.data() + index * cols_; }
    double* centre(std::size_t cluster) { return centres_.data() + cluster * cols_; }
    const double* centre(std::size_t cluster) const { return centres_.data() + cluster * cols_; }
    double distance2(const double* a, const double* b) const { return squared_distance<D>(a, b, cols_); }
    std::size_t block_begin(std::size_t block) const { return block * BLOCK_ROWS; }
    std::size_t block_end(std::size_t block) const { return std::min(rows_, (block + 1) * BLOCK_ROWS); }

    template <typename Body>
    void for_each_block(const Body& body) {
        if (block_count_ == 1) {
            body(std::size_t{0});
            return;
        }
        parallel_for(block_count_, [&](std::size_t block) { body(block); });
    }

    SumTarget target_for(std::size_t block) {
        if (block_count_ == 1)
            return {sums_.data(), counts_.data()};
        BlockState& state = blocks_[block];
        std::fill(state.sums.begin(), state.sums.end(), 0.0);
        std::fill(state.counts.begin(), state.counts.end(), 0);
        return {state.sums.data(), state.counts.data()};
    }

    // Adds the blocks' deltas in block order; a cluster left empty drops the rounding drift of its sum.
    void gather_sums() {
        if (block_count_ == 1)
            return;
        for (const BlockState& block : blocks_) {
            for (std::size_t cell = 0; cell < sums_.size(); ++cell)
                sums_[cell] += block.sums[cell];
            for (std::size_t cluster = 0; cluster < k_; ++cluster)
                counts_[cluster] += block.counts[cluster];
        }
        for (std::size_t cluster = 0; cluster < k_; ++cluster)
            if (counts_[cluster] == 0)
                std::fill_n(sums_.begin() + static_cast<std::ptrdiff_t>(cluster * cols_), cols_, 0.0);
    }

    // Greedy k-means++: each new centre is the best of a few D²-weighted candidates; a row's word
    // holds its squared distance to its nearest chosen centre while the centres are chosen.
    // A chosen centre is folded into those distances during the next pass over the rows rather than in a
    // pass of its own: the sums a draw needs per block are the chosen candidate's potential, and
    // the one block a draw lands in takes its own rows' distances again.
    void seed_centres(Generator& generator) {
        // At most 7 for 255 centres, so a block's potentials fit its MAX_TRIALS slots.
        const std::size_t trials = 2 + static_cast<std::size_t>(std::log(static_cast<double>(k_)));
        std::size_t first = generator.index(rows_);
        std::copy(row(first), row(first) + cols_, centre(0));
        seeding_points_.resize((trials + 1) * cols_);
        spread(centre(0), cols_, seeding_points_.data());
        for_each_block([&](std::size_t block) { nearest_to_first(block); });
        double total = block_offsets();
        const double* pending = nullptr;
        std::vector<std::size_t> candidates(trials);
        for (std::size_t cluster = 1; cluster < k_; ++cluster) {
            for (std::size_t trial = 0; trial < trials; ++trial)
                candidates[trial] = pick_weighted(generator, total, pending);
            // All candidates in one pass over the rows.
            for (std::size_t trial = 0; trial < trials; ++trial)
                spread(row(candidates[trial]), cols_, seeding_points_.data() + (trial + 1) * cols_);
            for_each_block([&](std::size_t block) { candidate_potentials(block, trials, pending != nullptr); });
            std::array<double, MAX_TRIALS> potentials{};
            for (const BlockState& block : blocks_)
                for (std::size_t trial = 0; trial < trials; ++trial)
                    potentials[trial] += block.potentials[trial];
            std::size_t best = 0;
            for (std::size_t trial = 1; trial < trials; ++trial)
                if (potentials[trial] < potentials[best])
                    best = trial;
            const std::size_t chosen = candidates[best];
            std::copy(row(chosen), row(chosen) + cols_, centre(cluster));
            for (BlockState& block : blocks_)
                block.total = block.potentials[best];
            total = block_offsets();
            pending = row(chosen);
            spread(pending, cols_, seeding_points_.data());
        }
    }

    // Calls body(rows, index, other) for a block's rows two at a time, in row order; an odd last
    // row comes paired with itself, as other == index.
    template <typename Body>
    void for_each_pair(std::size_t block, const Body& body) const {
        const std::size_t end = block_end(block);
        for (std::size_t index = block_begin(block); index < end; index += 2) {
            const std::size_t other = index + 1 < end ? index + 1 : index;
            body(RowPair<D>(row(index), row(other), cols_), index, other);
        }
    }

    // The seeding's points spread for pairs of rows: first the pending centre (or the first one),
    // then the candidates.
    const Pair* seeding_point(std::size_t number) const { return seeding_points_.data() + number * cols_; }

    void nearest_to_first(std::size_t block) {
        double total = 0.0;
        for_each_pair(block, [&](const RowPair<D>& rows, std::size_t index, std::size_t other) {
            const Pair nearest = rows.squared_distances(seeding_point(0));
            words_[index] = std::bit_cast<std::uint64_t>(nearest[0]);
            total += nearest[0];
            if (other == index)
                return;
            words_[other] = std::bit_cast<std::uint64_t>(nearest[1]);
            total += nearest[1];
        });
        blocks_[block].total = total;
    }

    // A row's squared distance to its nearest chosen centre, the pending one included.
    double nearest_with(std::size_t index, const double* pending) const {
        const double nearest = std::bit_cast<double>(words_[index]);
        return pending == nullptr ? nearest : std::min(nearest, distance2(row(index), pending));
    }

    void candidate_potentials(std::size_t block, std::size_t trials, bool pending) {
        std::array<double, MAX_TRIALS>& potentials = blocks_[block].potentials;
        potentials.fill(0.0);
        for_each_pair(block, [&](const RowPair<D>& rows, std::size_t index, std::size_t other) {
            Pair nearest{std::bit_cast<double>(words_[index]), std::bit_cast<double>(words_[other])};
            if (pending)
                nearest = lesser(nearest, rows.squared_distances(seeding_point(0)));
            words_[index] = std::bit_cast<std::uint64_t>(nearest[0]);
            words_[other] = std::bit_cast<std::uint64_t>(nearest[1]);
            for (std::size_t trial = 0; trial < trials; ++trial) {
                const Pair potential = lesser(nearest, rows.squared_distances(seeding_point(trial + 1)));
                potentials[trial] += potential[0];
                if (other != index)
                    potentials[trial] += potential[1];
            }
        });
    }

    // Each block's running sum starts where the blocks before it end; returns the grand total.
    double block_offsets() {
        double offset = 0.0;
        offsets_.resize(block_count_);
        for (std::size_t block = 0; block < block_count_; ++block) {
            offsets_[block] = offset;
            offset += blocks_[block].total;
        }
        return block_count_ == 1 ? blocks_[0].total : offset;
    }

    // The first row whose running weight exceeds a uniform draw over the total. The running sums
    // are taken again inside the chosen block rather than kept: a pick is rare, a sweep is not.
    std::size_t pick_weighted(Generator& generator, double total, const double* pending) {
        if (!(total > 0.0))
            return generator.index(rows_);  // every point already sits on a centre
        const double target = generator.uniform() * total;
        std::size_t block = 0;
        while (block + 1 < block_count_ && !(offsets_[block] + blocks_[block].total > target))
            ++block;
        double running = 0.0;
        for (std::size_t index = block_begin(block); index < block_end(block); ++index)
            if (offsets_[block] + (running += nearest_with(index, pending)) > target)
                return index;
        return block_end(block) - 1;
    }

    static float upper_of(std::uint64_t word) { return std::bit_cast<float>(static_cast<std::uint32_t>(word)); }
    static float gap_of(std::uint64_t word) { return std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32)); }

    // Exact bounds of a row of cluster, taken against the cluster's running movements now.
    void set_bounds(std::size_t index, std::size_t cluster, double upper, double lower) {
        const double climb = climb_[cluster], fall = fall_[cluster];
        const float relative_upper = bound_above(upper - climb, upper + climb);
        // With a single centre there is no other, and the lower bound is infinite.
        const float gap = std::isinf(lower) ? -std::numeric_limits<float>::infinity()
                                            : bound_above(upper - lower - climb - fall, upper + lower + climb + fall);
        words_[index] = std::bit_cast<std::uint32_t>(relative_upper) |
                        static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(gap)) << 32;
    }

    // Nearest and second-nearest centre of two rows (lowest number on ties).
    [[gnu::always_inline]] PairLeaders leaders_of(const RowPair<D>& rows) const {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        PairLeaders leaders{both(infinity), both(infinity), PairMask{}};
        for (std::size_t cluster = 0; cluster < k_; ++cluster)
            leaders.take(rows.squared_distances(centre_pairs_.data() + cluster * cols_), static_cast<std::int64_t>(cluster));
        return leaders;
    }

    void spread_centres() { spread(centres_.data(), k_ * cols_, centre_pairs_.data()); }

    void add_row(double* sums, std::size_t cluster, const double* point, double sign) const {
        double* sum = sums + cluster * cols_;
        for (std::size_t col = 0; col < cols_; ++col)
            sum[col] += sign * point[col];
    }

    void assign_all() {
        std::fill(climb_.begin(), climb_.end(), 0.0);
        std::fill(fall_.begin(), fall_.end(), 0.0);
        std::fill(sums_.begin(), sums_.end(), 0.0);
        std::fill(counts_.begin(), counts_.end(), 0);
        spread_centres();
        for_each_block([&](std::size_t block) { assign_block(block); });
        gather_sums();
    }

    void assign_block(std::size_t block) {
        const SumTarget target = target_for(block);
        auto assign = [&](std::size_t index, const Leader& leader) {
            labels_[index] = static_cast<Label>(leader.number);
            set_bounds(index, leader.number, std::sqrt(leader.nearest), std::sqrt(leader.second));
            add_row(target.sums, leader.number, row(index), 1.0);
            ++target.counts[leader.number];
        };
        for_each_pair(block, [&](const RowPair<D>& rows, std::size_t index, std::size_t other) {
            const PairLeaders leaders = leaders_of(rows);
            assign(index, leaders.lane(0));
            if (other != index)
                assign(other, leaders.lane(1));
        });
    }

    // Adds the centres' latest movements to their running sums and makes each centre's two
    // thresholds from them, then reassigns only the rows whose bounds cannot rule out a closer
    // centre; returns how many rows changed. A row is settled while its upper bound is within half
    // the gap from its centre to the nearest other, or within its lower bound.
    std::size_t assign_bounded() {
        std::vector<double> half_gap(k_);
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            double closest = std::numeric_limits<double>::infinity();
            for (std::size_t other = 0; other < k_; ++other)
                if (other != cluster)
                    closest = std::min(closest, distance2(centre(cluster), centre(other)));
            half_gap[cluster] = std::sqrt(closest) / 2.0;
        }
        std::size_t farthest = 0;
        for (std::size_t cluster = 1; cluster < k_; ++cluster)
            if (moved_[cluster] > moved_[farthest])
                farthest = cluster;
        double second_most = 0.0;
        for (std::size_t cluster = 0; cluster < k_; ++cluster)
            if (cluster != farthest)
                second_most = std::max(second_most, moved_[cluster]);
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            // What the nearest other centre may have come closer by: the farthest mover, or the
            // runner-up when that is this one.
            const double drop = cluster == farthest ? second_most : moved_[farthest];
            climb_[cluster] += moved_[cluster];
            fall_[cluster] += drop;
            const double climb = climb_[cluster] * (1.0 + DRIFT_SLACK);
            const double both_ways = (climb_[cluster] + fall_[cluster]) * (1.0 + DRIFT_SLACK);
            settle_upper_[cluster] = threshold_below(half_gap[cluster] - climb, half_gap[cluster] + climb);
            settle_gap_[cluster] = threshold_below(-both_ways, both_ways);
        }
        spread_centres();

        for_each_block([&](std::size_t block) { blocks_[block].moves = bounded_block(block); });
        gather_sums();
        std::size_t moves = 0;
        for (const BlockState& block : blocks_)
            moves += block.moves;
        return moves;
    }

    // First compares every row's bounds with its centre's thresholds, without a branch, and lists
    // the rows they no longer settle, then measures those alone: most rows are settled, and a
    // branch per row would mispredict.
    std::size_t bounded_block(std::size_t block) {
        const SumTarget target = target_for(block);
        const std::size_t begin = block_begin(block), end = block_end(block);
        std::array<std::uint32_t, BLOCK_ROWS> unsettled;
        std::size_t count = 0;
        const Label* labels = labels_.data();
        const std::uint64_t* words = words_.data();
        const float* settle_upper = settle_upper_.data();
        const float* settle_gap = settle_gap_.data();
        for (std::size_t index = begin; index < end; ++index) {
            const std::size_t own = labels[index];
            const std::uint64_t word = words[index];
            const unsigned beyond_gap_to_others = upper_of(word) > settle_upper[own];
            const unsigned beyond_lower_bound = gap_of(word) > settle_gap[own];
            unsettled[count] = static_cast<std::uint32_t>(index - begin);
            count += beyond_gap_to_others & beyond_lower_bound;
        }
        std::size_t moves = 0;
        auto settle = [&](std::size_t index, const Leader& leader) {
            // All distances at once cost little more than the own one alone, and settle the
            // row with both bounds exact, so it stays settled longer.
            const std::size_t own = labels_[index];
            const std::size_t nearest = leader.number;
            set_bounds(index, nearest, std::sqrt(leader.nearest), std::sqrt(leader.second));
            if (nearest == own)
                return;
            const double* point = row(index);
            add_row(target.sums, own, point, -1.0);
            if (--target.counts[own] == 0 && block_count_ == 1)  // drop the rounding drift of an emptied sum
                std::fill_n(target.sums + own * cols_, cols_, 0.0);
            add_row(target.sums, nearest, point, 1.0);
            ++target.counts[nearest];
            labels_[index] = static_cast<Label>(nearest);
            ++moves;
        };
        // Two listed rows at a time; an odd last one is paired with itself.
        for (std::size_t position = 0; position < count; position += 2) {
            for (std::size_t ahead = position + PREFETCH_AHEAD; ahead < std::min(count, position + PREFETCH_AHEAD + 2); ++ahead) {
                const double* point = row(begin + unsettled[ahead]);
                __builtin_prefetch(point);
                __builtin_prefetch(point + cols_ - 1);
            }
            const std::size_t index = begin + unsettled[position];
            const std::size_t other = position + 1 < count ? begin + unsettled[position + 1] : index;
            const PairLeaders leaders = leaders_of(RowPair<D>(row(index), row(other), cols_));
            settle(index, leaders.lane(0));
            if (other != index)
                settle(other, leaders.lane(1));
        }
        return moves;
    }

    // Moves every centre to the mean of its rows; an empty cluster is re-seeded at the row farthest
    // from its own centre. Records each centre's movement and returns the total squared shift.
    double move_centres() {
        std::vector<bool> taken;
        double shift = 0.0;
        std::vector<double> previous(cols_);
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            std::copy(centre(cluster), centre(cluster) + cols_, previous.begin());
            if (counts_[cluster] == 0) {
                reseed_empty(cluster, taken);
            } else {
                const double* sum = sums_.data() + cluster * cols_;
                for (std::size_t col = 0; col < cols_; ++col)
                    centre(cluster)[col] = sum[col] / static_cast<double>(counts_[cluster]);
            }
            double moved2 = distance2(previous.data(), centre(cluster));
            shift += moved2;
            moved_[cluster] = std::sqrt(moved2);
        }
        return shift;
    }

    void reseed_empty(std::size_t cluster, std::vector<bool>& taken) {
        if (taken.empty())
            taken.assign(rows_, false);
        std::size_t farthest = rows_;
        double farthest_distance = 0.0;
        for (std::size_t index = 0; index < rows_; ++index) {
            if (taken[index])
                continue;
            double distance = distance2(row(index), centre(labels_[index]));
            if (distance > farthest_distance) {
                farthest_distance = distance;
                farthest = index;
            }
        }
        if (farthest == rows_)
            return;  // every row sits on its centre: keep the old one
        taken[farthest] = true;
        std::copy(row(farthest), row(farthest) + cols_, centre(cluster));
    }

    double inertia() {
        for_each_block([&](std::size_t block) {
            double total = 0.0;
            for (std::size_t index = block_begin(block); index < block_end(block); ++index)
                total += distance2(row(index), centre(labels_[index]));
            blocks_[block].total = total;
        });
        if (block_count_ == 1)
            return blocks_[0].total;
        double total = 0.0;
        for (const BlockState& block : blocks_)
            total += block.total;
        return total;
    }

    const FeatureMatrix& matrix_;
    std::size_t rows_;
    std::size_t cols_;
    std::size_t k_;
    double tolerance_;
    std::size_t block_count_;
    std::vector<double> centres_;
    std::vector<double> sums_;
    std::vector<std::int64_t> counts_;
    std::vector<double> moved_;
    std::vector<double> climb_;        // per centre: its movements summed since the first assignment
    std::vector<double> fall_;         // per centre: what its rows' lower bounds may have lost since then
    std::vector<float> settle_upper_;  // per centre: the relative upper bound that settles a row this sweep
    std::vector<float> settle_gap_;    // per centre: the relative gap that settles a row this sweep
    // Per row, first the seeding's distance to the nearest chosen centre, then the two relative
    // bounds as floats: the one is done with before the others exist, so they share eight bytes.
    std::vector<std::uint64_t> words_;
    std::vector<Label> labels_;
    std::vector<BlockState> blocks_;
    std::vector<double> offsets_;
    std::vector<Pair> centre_pairs_;     // the centres spread for pairs of rows
    std::vector<Pair> seeding_points_;
};

// Each column's variance is summed on its own, so the columns can run side by side; they are
// added in column order.
double tolerance_for(const FeatureMatrix& matrix) {
    if (matrix.rows == 0 || matrix.cols == 0)
        return 0.0;
    std::vector<double> variances(matrix.cols);
    auto column_variance = [&](std::size_t col) {
        double mean = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index)
            mean += matrix.at(index, col);
        mean /= static_cast<double>(matrix.rows);
        double squares = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double delta = matrix.at(index, col) - mean;
            squares += delta * delta;
        }
        variances[col] = squares / static_cast<double>(matrix.rows);
    };
    if (matrix.rows * matrix.cols >= PARALLEL_CELLS)
        parallel_for(matrix.cols, column_variance);
    else
        for (std::size_t col = 0; col < matrix.cols; ++col)
            column_variance(col);
    double variance_sum = 0.0;
    for (double variance : variances)
        variance_sum += variance;
    return RELATIVE_TOLERANCE * variance_sum / static_cast<double>(matrix.cols);
}

bool better(const Run& candidate, int candidate_restart, const Run& best, int best_restart) {
    if (best.labels.empty())
        return true;  // also keeps a run whose inertia is not a number
    if (candidate.inertia != best.inertia)
        return candidate.inertia < best.inertia;
    return candidate_restart < best_restart;
}

// Takes restart numbers from the shared counter and keeps this worker's best run.
template <std::size_t D>
void run_restarts(const FeatureMatrix& matrix, int k, double tolerance, std::uint64_t seed, int restarts,
                  std::atomic<int>& next_restart, Run& best, int& best_restart) {
    Restart<D> state(matrix, k, tolerance);
    for (int restart = next_restart++; restart < restarts; restart = next_restart++) {
        Generator generator(restart_seed(seed, restart));
        Run run = state.run(generator);
        if (better(run, restart, best, best_restart)) {
            best = std::move(run);
            best_restart = restart;
        }
    }
}

using RestartRunner = void (*)(const FeatureMatrix&, int, double, std::uint64_t, int, std::atomic<int>&, Run&, int&);

// The column count chosen at compile time where it is small, so that distance loops unroll.
RestartRunner runner_for(std::size_t cols) {
    switch (cols) {
    case 1: return run_restarts<1>;
    case 2: return run_restarts<2>;
    case 3: return run_restarts<3>;
    case 4: return run_restarts<4>;
    case 5: return run_restarts<5>;
    case 6: return run_restarts<6>;
    default: return run_restarts<0>;
    }
}

// How many restarts run side by side: each holds per row the word of its distance or bounds, a
// label and its result's label.
std::size_t concurrent_restarts(const FeatureMatrix& matrix, int restarts) {
    if (matrix.rows * std::max<std::size_t>(1, matrix.cols) < PARALLEL_CELLS)
        return 1;
    const std::size_t state_bytes = matrix.rows * (sizeof(std::uint64_t) + 2);
    const std::size_t affordable = std::max<std::size_t>(1, RESTART_STATE_BUDGET / std::max<std::size_t>(1, state_bytes));
    return std::min({task_pool_size() + 1, static_cast<std::size_t>(restarts), affordable});
}

}  // namespace

namespace {

// How standardising maps the values of one column.
struct ColumnScaling {
    bool constant = false;  // all values equal: every one becomes exactly zero
    double scale = 1.0;
    double mean = 0.0;
    double deviation = 0.0;

    // value / 1.0 is value exactly, so the usual scale of 1 spares the division.
    double scaled(double value) const { return scale == 1.0 ? value : value / scale; }

    double standard_score(double value) const {
        if (constant)
            return 0.0;  // exactly zero, not the rounding noise of value - mean
        const double centred = scaled(value) - mean;
        return deviation > 0.0 ? centred / deviation : centred;
    }
};

// The scaling of count values (count > 0), stride apart. Every sum runs from the first value to
// the last, whatever the layout, so a column gives the same bits in a matrix and on its own.
ColumnScaling scaling_of(const double* values, std::size_t count, std::size_t stride) {
    double lowest = values[0], highest = lowest;
    for (std::size_t index = 0; index < count; ++index) {
        lowest = std::min(lowest, values[index * stride]);
        highest = std::max(highest, values[index * stride]);
    }
    ColumnScaling scaling;
    if (lowest == highest) {
        scaling.constant = true;
        return scaling;
    }
    // Standard scores do not change when a column is scaled; scaling huge values first keeps
    // their sums from overflowing.
    const double magnitude = std::max(std::fabs(lowest), std::fabs(highest));
    scaling.scale = magnitude > 1e150 ? magnitude : 1.0;
    const double real_count = static_cast<double>(count);
    double mean = 0.0;
    for (std::size_t index = 0; index < count; ++index)
        mean += scaling.scaled(values[index * stride]);
    mean /= real_count;
    double squares = 0.0;
    for (std::size_t index = 0; index < count; ++index) {
        double delta = scaling.scaled(values[index * stride]) - mean;
        squares += delta * delta;
    }
    scaling.mean = mean;
    scaling.deviation = std::sqrt(squares / real_count);
    return scaling;
}

}  // namespace

void standardise(FeatureMatrix& matrix) {
    if (matrix.rows == 0)
        return;
    for (std::size_t col = 0; col < matrix.cols; ++col) {
        const ColumnScaling scaling = scaling_of(matrix.values.data() + col, matrix.rows, matrix.cols);
        for (std::size_t index = 0; index < matrix.rows; ++index)
            matrix.at(index, col) = scaling.standard_score(matrix.at(index, col));
    }
}

FeatureMatrix standardised_matrix(const std::vector<const std::vector<double>*>& columns) {
    FeatureMatrix matrix;
    matrix.cols = columns.size();
    matrix.rows = columns.empty() ? 0 : columns.front()->size();
    if (matrix.rows == 0)
        return matrix;
    // One column per task: each column's sums keep their order on one thread.
    std::vector<ColumnScaling> scalings(matrix.cols);
    for_each_task(matrix.cols, matrix.rows,
                  [&](std::size_t col) { scalings[col] = scaling_of(columns[col]->data(), matrix.rows, 1); });
    matrix.values.resize(matrix.rows * matrix.cols);
    for_each_stretch(matrix.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row)
            for (std::size_t col = 0; col < matrix.cols; ++col)
                matrix.at(row, col) = scalings[col].standard_score((*columns[col])[row]);
    });
    return matrix;
}

int cluster_count(std::size_t n_passes) {
    return static_cast<int>(std::max<std::size_t>(2, std::min<std::size_t>(5, n_passes / 12)));
}

std::size_t minimum_cluster_size(std::size_t n_passes) {
    return std::max<std::size_t>(5, static_cast<std::size_t>(0.05 * static_cast<double>(n_passes)));
}

Clustering kmeans(const FeatureMatrix& matrix, int k, std::uint64_t seed, int restarts) {
    if (matrix.rows == 0 || k <= 0)
        return {};
    k = static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(k), matrix.rows, MAX_CLUSTERS}));
    restarts = std::max(1, restarts);
    const double tolerance = tolerance_for(matrix);
    const std::size_t threads = concurrent_restarts(matrix, restarts);

    // Each slot keeps its own best run; the final pick compares (inertia, restart number),
    // which gives the same winner as running the restarts one after another.
    std::vector<Run> best(threads);
    std::vector<int> best_restart(threads, restarts);
    std::atomic<int> next_restart{0};
    const RestartRunner runner = runner_for(matrix.cols);
    auto work = [&](std::size_t worker) {
        runner(matrix, k, tolerance, seed, restarts, next_restart, best[worker], best_restart[worker]);
    };
    // Restarts go to the process-wide pool (the calling thread joins in), so concurrent analyses
    // share the cores; whichever slot takes a restart, the pick below stays the same.
    if (threads == 1)
        work(0);
    else
        parallel_for(threads, work);
    std::size_t winner = 0;
    for (std::size_t worker = 1; worker < threads; ++worker)
        if (better(best[worker], best_restart[worker], best[winner], best_restart[winner]))
            winner = worker;
    return {std::vector<int>(best[winner].labels.begin(), best[winner].labels.end()), best[winner].inertia};
}

}  // namespace corvane::core::detail
