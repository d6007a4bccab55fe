#include "corvane/core/evaluation/clustering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

struct Run {
    std::vector<std::uint8_t> labels;  // k never exceeds MAX_CLUSTERS
    double inertia = std::numeric_limits<double>::infinity();
};

// One k-means run: k-means++ seeding, then Lloyd iterations accelerated with Hamerly's bounds
// (an upper bound on each row's distance to its own centre and a lower bound on the distance to
// any other), which give the same assignments as plain Lloyd while skipping most distance work.
template <std::size_t D>
class Restart {
public:
    Restart(const FeatureMatrix& matrix, int k, double tolerance)
        : matrix_(matrix), cols_(matrix.cols), k_(static_cast<std::size_t>(k)), tolerance_(tolerance),
          centres_(k_ * cols_), sums_(k_ * cols_), counts_(k_), moved_(k_), half_gap_(k_), upper_(matrix.rows),
          lower_(matrix.rows), labels_(matrix.rows, 0) {}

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

    // Greedy k-means++: each new centre is the best of a few D²-weighted candidates. Until the
    // first assignment, upper_ holds each row's squared distance to its nearest chosen centre and
    // lower_ the running sum of those distances.
    void seed_centres(Generator& generator) {
        const std::size_t rows = matrix_.rows;
        const std::size_t trials = 2 + static_cast<std::size_t>(std::log(static_cast<double>(k_)));
        std::vector<double>& nearest = upper_;
        std::vector<double>& cumulative = lower_;
        std::size_t first = generator.index(rows);
        std::copy(row(first), row(first) + cols_, centre(0));
        double total = 0.0;
        for (std::size_t index = 0; index < rows; ++index) {
            nearest[index] = distance2(row(index), centre(0));
            cumulative[index] = (total += nearest[index]);
        }
        std::vector<std::size_t> candidates(trials);
        std::vector<double> potentials(trials);
        for (std::size_t cluster = 1; cluster < k_; ++cluster) {
            for (std::size_t trial = 0; trial < trials; ++trial)
                candidates[trial] = pick_weighted(generator, cumulative, total);
            // All candidates in one pass over the rows.
            std::fill(potentials.begin(), potentials.end(), 0.0);
            for (std::size_t index = 0; index < rows; ++index) {
                const double* point = row(index);
                for (std::size_t trial = 0; trial < trials; ++trial)
                    potentials[trial] += std::min(nearest[index], distance2(point, row(candidates[trial])));
            }
            std::size_t best = 0;
            for (std::size_t trial = 1; trial < trials; ++trial)
                if (potentials[trial] < potentials[best])
                    best = trial;
            const std::size_t chosen = candidates[best];
            std::copy(row(chosen), row(chosen) + cols_, centre(cluster));
            total = 0.0;
            for (std::size_t index = 0; index < rows; ++index) {
                nearest[index] = std::min(nearest[index], distance2(row(index), row(chosen)));
                cumulative[index] = (total += nearest[index]);
            }
        }
    }

    std::size_t pick_weighted(Generator& generator, const std::vector<double>& cumulative, double total) {
        if (!(total > 0.0))
            return generator.index(matrix_.rows);  // every point already sits on a centre
        double target = generator.uniform() * total;
        auto found = std::upper_bound(cumulative.begin(), cumulative.end(), target);
        if (found == cumulative.end())
            --found;
        return static_cast<std::size_t>(found - cumulative.begin());
    }

    // Nearest and second-nearest centre of one row (lowest number on ties).
    void nearest_two(const double* point, std::size_t& nearest, double& nearest2, double& second2) const {
        nearest = 0;
        nearest2 = distance2(point, centre(0));
        second2 = std::numeric_limits<double>::infinity();
        for (std::size_t cluster = 1; cluster < k_; ++cluster) {
            double distance = distance2(point, centre(cluster));
            if (distance < nearest2) {
                second2 = nearest2;
                nearest2 = distance;
                nearest = cluster;
            } else if (distance < second2) {
                second2 = distance;
            }
        }
    }

    void add_row(std::size_t cluster, const double* point, double sign) {
        double* sum = sums_.data() + cluster * cols_;
        for (std::size_t col = 0; col < cols_; ++col)
            sum[col] += sign * point[col];
    }

    void assign_all() {
        std::fill(sums_.begin(), sums_.end(), 0.0);
        std::fill(counts_.begin(), counts_.end(), 0);
        for (std::size_t index = 0; index < matrix_.rows; ++index) {
            std::size_t nearest;
            double nearest2, second2;
            nearest_two(row(index), nearest, nearest2, second2);
            labels_[index] = static_cast<Label>(nearest);
            upper_[index] = std::sqrt(nearest2);
            lower_[index] = std::sqrt(second2);
            add_row(nearest, row(index), 1.0);
            ++counts_[nearest];
        }
    }

    // Widens each row's bounds by the last centre movement, then reassigns only the rows whose
    // bounds cannot rule out a closer centre; returns how many rows changed cluster.
    std::size_t assign_bounded() {
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            double closest = std::numeric_limits<double>::infinity();
            for (std::size_t other = 0; other < k_; ++other)
                if (other != cluster)
                    closest = std::min(closest, distance2(centre(cluster), centre(other)));
            half_gap_[cluster] = std::sqrt(closest) / 2.0;
        }
        std::size_t farthest = 0;
        for (std::size_t cluster = 1; cluster < k_; ++cluster)
            if (moved_[cluster] > moved_[farthest])
                farthest = cluster;
        double second_most = 0.0;
        for (std::size_t cluster = 0; cluster < k_; ++cluster)
            if (cluster != farthest)
                second_most = std::max(second_most, moved_[cluster]);

        std::size_t moves = 0;
        for (std::size_t index = 0; index < matrix_.rows; ++index) {
            const std::size_t own = labels_[index];
            double upper = upper_[index] + moved_[own];
            double lower = lower_[index] - (own == farthest ? second_most : moved_[farthest]);
            const double bound = std::max(half_gap_[own], lower);
            if (upper > bound) {
                const double* point = row(index);
                upper = std::sqrt(distance2(point, centre(own)));
                if (upper > bound) {
                    std::size_t nearest;
                    double nearest2, second2;
                    nearest_two(point, nearest, nearest2, second2);
                    upper = std::sqrt(nearest2);
                    lower = std::sqrt(second2);
                    if (nearest != own) {
                        add_row(own, point, -1.0);
                        if (--counts_[own] == 0)  // drop the rounding drift of an emptied sum
                            std::fill_n(sums_.begin() + static_cast<std::ptrdiff_t>(own * cols_), cols_, 0.0);
                        add_row(nearest, point, 1.0);
                        ++counts_[nearest];
                        labels_[index] = static_cast<Label>(nearest);
                        ++moves;
                    }
                }
            }
            upper_[index] = upper;
            lower_[index] = lower;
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
            taken.assign(matrix_.rows, false);
        std::size_t farthest = matrix_.rows;
        double farthest_distance = 0.0;
        for (std::size_t index = 0; index < matrix_.rows; ++index) {
            if (taken[index])
                continue;
            double distance = distance2(row(index), centre(labels_[index]));
            if (distance > farthest_distance) {
                farthest_distance = distance;
                farthest = index;
            }
        }
        if (farthest == matrix_.rows)
            return;  // every row sits on its centre: keep the old one
        taken[farthest] = true;
        std::copy(row(farthest), row(farthest) + cols_, centre(cluster));
    }

    double inertia() const {
        double total = 0.0;
        for (std::size_t index = 0; index < matrix_.rows; ++index)
            total += distance2(row(index), centre(labels_[index]));
        return total;
    }

    const FeatureMatrix& matrix_;
    std::size_t cols_;
    std::size_t k_;
    double tolerance_;
    std::vector<double> centres_;
    std::vector<double> sums_;
    std::vector<std::size_t> counts_;
    std::vector<double> moved_;
    std::vector<double> half_gap_;
    std::vector<double> upper_;
    std::vector<double> lower_;
    std::vector<Label> labels_;
};

double tolerance_for(const FeatureMatrix& matrix) {
    if (matrix.rows == 0 || matrix.cols == 0)
        return 0.0;
    double variance_sum = 0.0;
    for (std::size_t col = 0; col < matrix.cols; ++col) {
        double mean = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index)
            mean += matrix.at(index, col);
        mean /= static_cast<double>(matrix.rows);
        double squares = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double delta = matrix.at(index, col) - mean;
            squares += delta * delta;
        }
        variance_sum += squares / static_cast<double>(matrix.rows);
    }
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

    std::size_t threads = 1;
    if (matrix.rows * std::max<std::size_t>(1, matrix.cols) >= PARALLEL_CELLS)
        threads = std::clamp<std::size_t>(task_pool_size() + 1, 1, static_cast<std::size_t>(restarts));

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
