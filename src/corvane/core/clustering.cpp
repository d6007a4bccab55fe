/*
 * Groups the rows of a feature matrix by k-means, and holds the column scaling and the size rules
 * that go with it. kmeans runs several restarts, each a seeding followed by alternating centre
 * updates and assignments, and keeps the one with the lowest inertia. A restart's random stream
 * depends only on the seed and its number, so the thread count does not change the result. kmeans
 * does no scaling itself: where columns should weigh alike, standardise has to run first.
 */
#include "corvane/core/clustering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace corvane::core::detail {

namespace {

// Ends a run that meets neither of the stopping tests.
constexpr int MAX_ITERATIONS = 300;
// Multiplied by the mean column variance in tolerance_for, so that stopping does not depend on the
// scale of the data.
constexpr double RELATIVE_TOLERANCE = 1e-4;
// Below this many cells a restart is too cheap to be worth a thread.
constexpr std::size_t PARALLEL_CELLS = 50'000;

// A small, fully specified generator so that results never depend on the standard library's
// distributions or on any shared random state.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    // Advances the state by a fixed step, then mixes the bits of a copy. The unsigned arithmetic
    // may wrap, and a zero seed works too.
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
        // The cap keeps the index in range should the product round up to count. count must be at
        // least 1, since count - 1 would wrap at zero.
        return std::min(count - 1, static_cast<std::size_t>(uniform() * static_cast<double>(count)));
    }

private:
    std::uint64_t state_;
};

// Derives a separate stream for each restart, whichever thread runs it. Adding 1 keeps restart 0
// from multiplying to zero and leaving the seed unmixed.
std::uint64_t restart_seed(std::uint64_t seed, int restart) {
    Generator mixer(seed ^ (0xD1B54A32D192ED03ull * static_cast<std::uint64_t>(restart + 1)));
    return mixer.next();
}

// The root is left out: it would not change which centre is nearest, and inertia is a sum of
// squares.
double squared_distance(const double* a, const double* b, std::size_t cols) {
    double sum = 0.0;
    for (std::size_t col = 0; col < cols; ++col) {
        double delta = a[col] - b[col];
        sum += delta * delta;
    }
    return sum;
}

// The infinite default lets any finite result replace a slot that holds no run yet.
struct Run {
    std::vector<int> labels;
    double inertia = std::numeric_limits<double>::infinity();
};

// Buffers that one worker reuses for successive restarts. The matrix is held by reference and must
// outlive the object; it needs at least one row, and k must be at least 1. Labels left from an
// earlier run do no harm, because the first assign brings each up to date before changes are
// counted.
class Restart {
public:
    Restart(const FeatureMatrix& matrix, int k, double tolerance)
        : matrix_(matrix), k_(static_cast<std::size_t>(k)), tolerance_(tolerance),
          centres_(k_ * matrix.cols), distances_(matrix.rows), labels_(matrix.rows, 0) {}

    Run run(Generator& generator) {
        seed_centres(generator);
        double inertia = assign();
        for (int iteration = 0; iteration < MAX_ITERATIONS; ++iteration) {
            double shift = update_centres();
            std::size_t changed = 0;
            // Assigning after the update keeps the labels and inertia in step with the centres,
            // also when the loop ends here.
            inertia = assign(&changed);
            // The comparison includes equality so that a tolerance of 0, as for constant columns,
            // still stops once the centres stand still.
            if (changed == 0 || shift <= tolerance_)
                break;
        }
        // The labels are copied, since the buffer serves the next restart.
        return {labels_, inertia};
    }

private:
    const double* row(std::size_t index) const { return matrix_.values.data() + index * matrix_.cols; }
    double* centre(std::size_t cluster) { return centres_.data() + cluster * matrix_.cols; }

    // Greedy k-means++: each new centre is the best of a few D²-weighted candidates.
    void seed_centres(Generator& generator) {
        const std::size_t rows = matrix_.rows, cols = matrix_.cols;
        // The natural logarithm is cut to a whole number: k = 2 gives 2 trials, k = 5 gives 3 and
        // k = 8 gives 4.
        const std::size_t trials = 2 + static_cast<std::size_t>(std::log(static_cast<double>(k_)));
        std::size_t first = generator.index(rows);
        std::copy(row(first), row(first) + cols, centre(0));
        for (std::size_t index = 0; index < rows; ++index)
            distances_[index] = squared_distance(row(index), centre(0), cols);
        std::vector<double> cumulative(rows);
        std::vector<double> candidate_distances(rows), best_distances(rows);
        for (std::size_t cluster = 1; cluster < k_; ++cluster) {
            double total = 0.0;
            for (std::size_t index = 0; index < rows; ++index)
                cumulative[index] = (total += distances_[index]);
            double best_potential = std::numeric_limits<double>::infinity();
            std::size_t best_candidate = 0;
            for (std::size_t trial = 0; trial < trials; ++trial) {
                std::size_t candidate = pick_weighted(generator, cumulative, total);
                double potential = 0.0;
                for (std::size_t index = 0; index < rows; ++index) {
                    // A new centre can only lower a row's distance, so the minimum with the stored
                    // value is enough and earlier centres need no second look.
                    double distance = std::min(distances_[index], squared_distance(row(index), row(candidate), cols));
                    candidate_distances[index] = distance;
                    potential += distance;
                }
                if (potential < best_potential) {
                    best_potential = potential;
                    best_candidate = candidate;
                    // The swap keeps the winner's distances without a copy; the buffer received in
                    // exchange is fully overwritten by the next trial.
                    best_distances.swap(candidate_distances);
                }
            }
            std::copy(row(best_candidate), row(best_candidate) + cols, centre(cluster));
            // From here on the distances take the new centre into account, which the next round's
            // weights rely on.
            distances_.swap(best_distances);
        }
    }

    std::size_t pick_weighted(Generator& generator, const std::vector<double>& cumulative, double total) {
        if (!(total > 0.0))
            return generator.index(cumulative.size());  // every point already sits on a centre
        // Each row owns a slice as wide as its squared distance. Distances 1, 0, 3 give sums 1, 1,
        // 4: a target below 1 picks row 0, one from 1 up to 4 picks row 2.
        double target = generator.uniform() * total;
        auto found = std::upper_bound(cumulative.begin(), cumulative.end(), target);
        // Keeps the result a valid row should the target reach the last sum.
        if (found == cumulative.end())
            --found;
        return static_cast<std::size_t>(found - cumulative.begin());
    }

    // Nearest centre for every row (lowest number on ties); returns the inertia.
    double assign(std::size_t* changed = nullptr) {
        const std::size_t rows = matrix_.rows, cols = matrix_.cols;
        double inertia = 0.0;
        std::size_t moves = 0;
        for (std::size_t index = 0; index < rows; ++index) {
            const double* point = row(index);
            int nearest = 0;
            double nearest_distance = squared_distance(point, centre(0), cols);
            for (std::size_t cluster = 1; cluster < k_; ++cluster) {
                double distance = squared_distance(point, centre(cluster), cols);
                if (distance < nearest_distance) {
                    nearest_distance = distance;
                    nearest = static_cast<int>(cluster);
                }
            }
            if (labels_[index] != nearest) {
                labels_[index] = nearest;
                ++moves;
            }
            // Stored for the next update_centres, which looks here for the row farthest from its
            // centre.
            distances_[index] = nearest_distance;
            inertia += nearest_distance;
        }
        if (changed)
            *changed = moves;
        return inertia;
    }

    // Moves every centre to the mean of its rows; an empty cluster is re-seeded at the row
    // farthest from its own centre. Returns the total squared shift of the centres.
    double update_centres() {
        const std::size_t rows = matrix_.rows, cols = matrix_.cols;
        std::vector<double> sums(k_ * cols, 0.0);
        std::vector<std::size_t> counts(k_, 0);
        for (std::size_t index = 0; index < rows; ++index) {
            std::size_t cluster = static_cast<std::size_t>(labels_[index]);
            ++counts[cluster];
            const double* point = row(index);
            for (std::size_t col = 0; col < cols; ++col)
                sums[cluster * cols + col] += point[col];
        }
        // Copied before any centre moves, because the shift is measured against these positions.
        std::vector<double> previous = centres_;
        // Shared by all re-seeds of one update, so that two empty clusters do not receive the same
        // row.
        std::vector<bool> taken(rows, false);
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            if (counts[cluster] == 0) {
                // The distances still refer to the centres before this update. The chosen row also
                // stays in its old cluster's mean until the next assign.
                reseed_empty(cluster, taken);
                continue;
            }
            for (std::size_t col = 0; col < cols; ++col)
                centre(cluster)[col] = sums[cluster * cols + col] / static_cast<double>(counts[cluster]);
        }
        double shift = 0.0;
        for (std::size_t cell = 0; cell < centres_.size(); ++cell) {
            double delta = centres_[cell] - previous[cell];
            shift += delta * delta;
        }
        return shift;
    }

    void reseed_empty(std::size_t cluster, std::vector<bool>& taken) {
        // The row count stands for "none found", as no row has that index.
        std::size_t farthest = matrix_.rows;
        double farthest_distance = 0.0;
        for (std::size_t index = 0; index < matrix_.rows; ++index) {
            if (!taken[index] && distances_[index] > farthest_distance) {
                farthest_distance = distances_[index];
                farthest = index;
            }
        }
        if (farthest == matrix_.rows)
            return;  // every row sits on its centre: keep the old one
        taken[farthest] = true;
        std::copy(row(farthest), row(farthest) + matrix_.cols, centre(cluster));
    }

    const FeatureMatrix& matrix_;
    // Declared before centres_, whose size is computed from it during construction.
    std::size_t k_;
    double tolerance_;
    // One centre after another, each with as many values as the matrix has columns.
    std::vector<double> centres_;
    // Squared distance of each row to its nearest centre, as left by the last seeding step or
    // assign.
    std::vector<double> distances_;
    std::vector<int> labels_;
};

// Averages the population variances of the columns and scales the result: variances 1 and 3
// average 2 and give 2e-4.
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

// Equal inertia is decided by the restart number, so the order in which threads finish has no
// influence.
bool better(const Run& candidate, int candidate_restart, const Run& best, int best_restart) {
    if (candidate.inertia != best.inertia)
        return candidate.inertia < best.inertia;
    return candidate_restart < best_restart;
}

}  // namespace

// Centres each column and divides it by its population deviation, in place: 2, 4, 6 becomes about
// -1.22, 0, 1.22.
void standardise(FeatureMatrix& matrix) {
    if (matrix.rows == 0)
        return;
    const double count = static_cast<double>(matrix.rows);
    for (std::size_t col = 0; col < matrix.cols; ++col) {
        double mean = 0.0, lowest = matrix.at(0, col), highest = lowest;
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double value = matrix.at(index, col);
            mean += value;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        mean /= count;
        if (lowest == highest) {
            // Exactly zero, not the rounding noise of value - mean.
            for (std::size_t index = 0; index < matrix.rows; ++index)
                matrix.at(index, col) = 0.0;
            continue;
        }
        double squares = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double delta = matrix.at(index, col) - mean;
            squares += delta * delta;
        }
        double deviation = std::sqrt(squares / count);
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double centred = matrix.at(index, col) - mean;
            // Very small differences can square to zero although the values differ; such a column
            // is only centred, which avoids dividing by zero.
            matrix.at(index, col) = deviation > 0.0 ? centred / deviation : centred;
        }
    }
}

// Whole-number division, held between 2 and 5: 30 passes give 2, 40 give 3, and 60 or more give 5.
int cluster_count(std::size_t n_passes) {
    return static_cast<int>(std::max<std::size_t>(2, std::min<std::size_t>(5, n_passes / 12)));
}

// Five percent rounded down, but at least 5: 60 passes give 5 and 250 give 12.
std::size_t minimum_cluster_size(std::size_t n_passes) {
    return std::max<std::size_t>(5, static_cast<std::size_t>(0.05 * static_cast<double>(n_passes)));
}

Clustering kmeans(const FeatureMatrix& matrix, int k, std::uint64_t seed, int restarts) {
    if (matrix.rows == 0 || k <= 0)
        return {};
    // There cannot be more non-empty clusters than rows, so k = 5 on 3 rows becomes 3.
    k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(k), matrix.rows));
    restarts = std::max(1, restarts);
    const double tolerance = tolerance_for(matrix);

    std::size_t threads = 1;
    // A matrix without columns is measured by its rows alone. hardware_concurrency may return 0
    // when the number is unknown, which the clamp raises to 1; threads beyond the number of
    // restarts would have nothing to do.
    if (matrix.rows * std::max<std::size_t>(1, matrix.cols) >= PARALLEL_CELLS)
        threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, static_cast<std::size_t>(restarts));

    // Each worker keeps its own best run; the final pick compares (inertia, restart number),
    // which gives the same winner as running the restarts one after another.
    std::vector<Run> best(threads);
    // One past the last valid number, so an unused slot loses a tie against a real run.
    std::vector<int> best_restart(threads, restarts);
    std::atomic<int> next_restart{0};
    // The atomic counter hands each restart to exactly one worker, and a worker that finishes
    // early takes the next. Each writes only its own slots of best and best_restart, so no lock is
    // needed.
    auto work = [&](std::size_t worker) {
        Restart state(matrix, k, tolerance);
        for (int restart = next_restart++; restart < restarts; restart = next_restart++) {
            Generator generator(restart_seed(seed, restart));
            Run run = state.run(generator);
            if (better(run, restart, best[worker], best_restart[worker])) {
                best[worker] = std::move(run);
                best_restart[worker] = restart;
            }
        }
    };
    if (threads == 1) {
        work(0);
    } else {
        std::vector<std::thread> pool;
        for (std::size_t worker = 0; worker < threads; ++worker)
            pool.emplace_back(work, worker);
        // The slots may be compared only after every worker has ended.
        for (std::thread& thread : pool)
            thread.join();
    }
    std::size_t winner = 0;
    for (std::size_t worker = 1; worker < threads; ++worker)
        if (better(best[worker], best_restart[worker], best[winner], best_restart[winner]))
            winner = worker;
    return {std::move(best[winner].labels), best[winner].inertia};
}

}  // namespace corvane::core::detail
